/*
 * Lists this program's fuzz targets, the MIDI splitter and settings file checks, in a fixed order.
 */
#include "FuzzChecks.h"

namespace quorvanefuzz
{

std::vector<Target> getTargets()
{
    return {
        { "midi_splitter", &checkMidiSplitter },
        { "settings_file", &checkSettingsFile },
    };
}

} // namespace quorvanefuzz
