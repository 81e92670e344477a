/*
    Installer::InstallerSession: what the pages need of the installer that shows them: its
    persisted tree "AppProperties" (with the edited manifest), its runtime tree
    "RuntimeProperties", the tree of the manifest it carries (parsed at start, shared and never
    written), its company name, its state file (the licence is exported beside it) and the way
    to ask it to quit. The application object fills one for its main component; tests fill one
    with trees of their own.

    A value: trees are shared handles. Message thread, like the pages.
*/

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace Installer
{

struct InstallerSession
{
    juce::ValueTree persistentTree;
    juce::ValueTree runtimeTree;
    juce::ValueTree manifestTree;
    juce::String companyName;
    juce::File stateFile;

    /** Asks the application to quit (the message loop stops and the program ends). */
    std::function<void()> requestQuit;
};

} // namespace Installer
