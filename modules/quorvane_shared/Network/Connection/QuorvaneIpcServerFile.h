#pragma once

// Where the hub publishes its IPC port: the user application data folder / company name /
// "Quorvane Hub" / "ipcserver". Any thread.

#include <juce_core/juce_core.h>

namespace Quorvane
{

/** The port file. The file is fixed by the first call (from that call's company name); every
    call creates it, with its folders, when it does not exist. */
juce::File quorvaneIpcServerFile (const juce::String& companyName);

} // namespace Quorvane
