/*
 * Lists the installer's three fuzz targets; each name is also the folder holding that target's
 * corpus and regression inputs.
 */
#include "FuzzChecks.h"

namespace quorvanefuzz
{

std::vector<Target> getTargets()
{
    return {
        { "installer_manifest", &checkInstallerManifest },
        { "installer_state_file", &checkInstallerStateFile },
        { "payload_names", &checkPayloadNames },
    };
}

} // namespace quorvanefuzz
