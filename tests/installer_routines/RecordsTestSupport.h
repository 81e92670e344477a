#pragma once

// Helpers of the installation-records tests.

#include "WindowsPlatform.h"

namespace recordstest
{

/** Writes a small program at a Windows path of the current sandbox: a shell script that
    prints the marker and its arguments, which the launcher runs like a Windows program. */
inline void writeProgram (const juce::String& windowsPath, const juce::String& marker)
{
    const auto file = WindowsPlatform::toHostPath (windowsPath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("#!/bin/sh\necho " + marker + " \"$@\"\n", false, false, "\n");
    file.setExecutePermission (true);
}

} // namespace recordstest
