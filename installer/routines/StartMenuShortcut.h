/*
    The Start Menu shortcut to the main executable, for all users: "<name>.lnk" in the folder
    "Quorvane" of the common Start Menu programs folder, with the executable as its target and
    its name without extension as its description.

    A free function without state; the installation worker calls it on its thread.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The common Start Menu programs folder, fixed rather than asked from the shell. */
juce::String getStartMenuProgramsPath();

/** Saves the shortcut to `executable` (a host file inside the sandbox), replacing one of the
    same name. Logs and returns false when the Start Menu folder does not exist. */
bool addStartMenuShortcut (const juce::File& executable, const std::function<void (const juce::String&)>& logFunction);
