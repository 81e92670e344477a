/*
    The Start Menu shortcut to the main executable, for all users: "<name>.lnk" in the folder
    "Quorvane" of the common Start Menu programs folder, with the executable as its target and
    its name without extension as its description. The folder and the shortcut are recorded
    as made by the installation (InstallerRoutineContext) before they are made, when nothing
    was in their place, so that the uninstall script removes them.

    A free function without state; the installation worker calls it on its thread.
*/

#pragma once

#include "installer/routines/InstallerRoutineContext.h"

/** The common Start Menu programs folder, fixed rather than asked from the shell. */
juce::String getStartMenuProgramsPath();

/** Saves the shortcut to `executable` (a host file inside the sandbox), replacing one of the
    same name. Logs and returns false when the Start Menu folder does not exist. A shortcut
    whose way leads through a link (see WindowsPlatform::checkDestination) is not written: that
    is logged and recorded as an error of the installation, and the result is false; so is a
    shortcut whose record cannot be written, and one that could not be written whole (a full
    disk), of which nothing is left. */
bool addStartMenuShortcut (const juce::File& executable, const InstallerRoutineContext& worker);
