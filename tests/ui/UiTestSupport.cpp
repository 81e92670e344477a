/*
 * Builds the value trees and the recording application that the UI tests start from. These are an
 * "AppProperties" tree holding a fresh Uuid string, an empty "RuntimeProperties" tree, and a
 * RecordingApp built with fixed hub names and version around the given trees.
 */
#include "UiTestSupport.h"

namespace uitest
{

juce::ValueTree makeAppTree()
{
    juce::ValueTree tree ("AppProperties");
    // juce::Uuid() is random, so each call gives a tree with its own id.
    tree.setProperty ("AppUuid", juce::Uuid().toString(), nullptr);
    return tree;
}

juce::ValueTree makeRuntimeTree()
{
    return juce::ValueTree ("RuntimeProperties");
}

std::unique_ptr<RecordingApp> makeApp (int windowMode,
                                       juce::ValueTree runtimeTree,
                                       juce::ValueTree appTree,
                                       bool seamlessTitleBar,
                                       juce::Point<int> defaultSize)
{
    // Only window mode, trees, title-bar flag and default size vary between tests; the names,
    // version, nullptr and true are fixed.
    return std::make_unique<RecordingApp> (windowMode,
                                           runtimeTree,
                                           appTree,
                                           "Quorvane",
                                           "Quorvane Hub",
                                           "1.1.2",
                                           defaultSize,
                                           nullptr,
                                           true,
                                           seamlessTitleBar);
}

} // namespace uitest
