#pragma once

// Helpers of the installer application's tests: a Windows ZepApp that counts quit requests
// instead of ending the message loop, and the host folders of the sandbox's known places.

#include "TestSupport.h"
#include "WindowsPlatformTestHooks.h"
#include "app_windows/ZepApp.h"

namespace installertest
{

/** A Windows ZepApp whose quit request is counted, so the test's message loop keeps running. */
class RecordingZepApp : public Zepsonic::ZepApp
{
public:
    using Zepsonic::ZepApp::ZepApp;

    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

/** An application named like the shipped installer around fresh trees. */
std::unique_ptr<RecordingZepApp> makeApp (int windowMode,
                                          juce::ValueTree persistedTree = juce::ValueTree ("AppProperties"),
                                          juce::Point<int> defaultSize = { 495, 660 });

/** The host folder of the sandbox user's roaming application data. */
juce::File roamingFolder();

/** Reads a binary tree stream file; an invalid tree when it cannot. */
juce::ValueTree readTreeFile (const juce::File& file);

/** Waits, running the message loop, until the save thread has stored the state file that a
    start without one hands to it; false after 5 s. Until then that save may still bring back a
    file removed by its path. */
bool waitForStoredStateFile (const juce::File& file);

} // namespace installertest
