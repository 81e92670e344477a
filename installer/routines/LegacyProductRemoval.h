/*
    Removal of the separately installed legacy orchestration product "Partiscope 1.3.9": when
    Windows still lists its uninstaller, it is run silently and the old product's Start Menu
    link is deleted. Every step is logged; an uninstaller that cannot be started, and an
    uninstaller or Start Menu link reached through a link this installation did not make (see
    WindowsPlatform::checkDestination), which is then neither started nor deleted, are recorded
    as errors (whatever an uninstaller that ran did is not examined); nothing stops the
    installation.

    A free function without state; the installation worker calls it on its thread before it
    extracts anything.
*/

#pragma once

#include "installer/routines/InstallerRoutineContext.h"

/** The registry value that names the legacy uninstaller, as a full registry path. */
juce::String getLegacyUninstallValuePath();

/** The legacy product's Start Menu link (Windows path). */
juce::String getLegacyStartMenuLinkPath();

/** The command that runs the legacy uninstaller silently, its program path quoted:
    "<path>" /SILENT. */
juce::String getLegacyUninstallCommand (const juce::String& uninstallerPath);

/** Runs the legacy uninstaller when the registry names an existing file, deletes the legacy
    Start Menu link, then pauses 2000 ms in every case. Neither happens through a link. */
void removeLegacyInstallation (const InstallerRoutineContext& worker);
