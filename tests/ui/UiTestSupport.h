#pragma once

// Helpers of the user-interface tests: a ZepApp that records quit requests instead of stopping
// the message loop, and the trees a hub-like application gives it.

#include "TestSupport.h"
#include "ZepApp.h"

#include <gtest/gtest.h>

namespace uitest
{

/** A ZepApp whose quit request is counted, so the test's message loop keeps running. */
class RecordingApp : public Zepsonic::ZepApp
{
public:
    using Zepsonic::ZepApp::ZepApp;

    void systemRequestedQuit() override { ++quitRequests; }

    Zepsonic::SeamlessTitlebarLAF& getTitleBarLookAndFeel() noexcept { return titleBarLookAndFeel; }

    int quitRequests = 0;
};

/** A fresh "AppProperties" tree holding a random "AppUuid", as the hub makes it. */
juce::ValueTree makeAppTree();

/** A fresh "RuntimeProperties" tree. */
juce::ValueTree makeRuntimeTree();

/** Builds an application with the hub's names around the given trees. */
std::unique_ptr<RecordingApp> makeApp (int windowMode,
                                       juce::ValueTree runtimeTree,
                                       juce::ValueTree appTree,
                                       bool seamlessTitleBar = false,
                                       juce::Point<int> defaultSize = { 600, 400 });

} // namespace uitest
