/*
 * Lists the hub's fuzz targets: the IPC stream check beside the MIDI splitter and settings file
 * checks, in a fixed order.
 */
#include "FuzzChecks.h"

namespace quorvanefuzz
{

std::vector<Target> getTargets()
{
    return {
        { "ipc_frames", &checkIpcStream },
        { "midi_splitter", &checkMidiSplitter },
        { "settings_file", &checkSettingsFile },
    };
}

} // namespace quorvanefuzz
