#pragma once

// Where the hub publishes its IPC port: the user application data folder / company name /
// "Quorvane Hub" / "ipcserver". Any thread.

#include <juce_core/juce_core.h>

namespace Quorvane
{

/** The port file in the current user's application data folder (it follows HOME). The
    company name is fixed by the first call; every call creates the file, with its folders,
    when it does not exist, and replaces a symbolic link there with a regular file. */
juce::File quorvaneIpcServerFile (const juce::String& companyName);

} // namespace Quorvane
