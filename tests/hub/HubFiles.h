#pragma once

// Where the hub keeps its files below the current HOME, for tests and benchmarks that start
// it in a process of its own or in this one: the port file it publishes for client apps and
// its settings file. Any thread.

#include <juce_core/juce_core.h>

namespace quorvanetest
{

juce::File getHubPortFile();
juce::File getHubSettingsFile();

/** The port the hub publishes in its port file: -1 while it publishes none, 0 when the file is
    missing or unreadable. */
int readPublishedPort();

/** The same for a port file elsewhere (one on a volume that the hub sees mounted). */
int readPublishedPort (const juce::File& portFile);

/** Makes a plug-in look installed for a hub that runs with the current HOME: its VST3 bundle
    in the user's plug-in folder. */
void installPlugin (const juce::String& bundleName);

} // namespace quorvanetest
