/*
    The link at the hub's old location: a file symbolic link "Quorvane Hub.exe" in the folder
    "Quorvane/Quorvane Hub" of the common application-data folder, pointing to the fixed new
    place below "C:\Program Files", for applications that still start the hub from the old one.
    An old copy of the hub there is deleted first; an old link is replaced.

    A free function without state; the installation worker calls it on its thread.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The link's Windows path, below the common application-data folder the shell reports. */
juce::String getLegacyHubLinkPath();

/** The link's fixed target, "C:\Program Files\Quorvane\Quorvane Hub\Quorvane Hub.exe". */
juce::String getLegacyHubLinkTarget();

/** Logs "Creating link to Quorvane Hub for legacy applications..." and makes the link; true
    when it was made. The link's folder is not created here. */
bool createLegacyHubLink (const std::function<void (const juce::String&)>& logFunction);
