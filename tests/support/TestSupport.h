#pragma once

// Helpers every test executable shares: a message-loop pump with a time-out and a
// temporary HOME, so settings and port files land in a folder of the test's own.

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>
#include <functional>

namespace quorvanetest
{

/** Runs the JUCE message loop (message thread only) until condition() holds or timeoutMs
    passes; returns the last value of condition(). */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the JUCE message loop for the given time, whatever happens meanwhile. */
void runMessageLoopFor (int milliseconds);

/** Points HOME at a fresh temporary folder while it lives, then restores HOME and deletes
    the folder. JUCE puts the user application data folder at $HOME/.config on Linux. */
class TempHome
{
public:
    TempHome();
    ~TempHome();

    juce::File getHome() const { return home; }

    /** The user application data folder JUCE reports while this HOME is set. */
    juce::File getAppDataFolder() const;

private:
    juce::File home;
    juce::String previousHome;
    bool hadPreviousHome = false;

    JUCE_DECLARE_NON_COPYABLE (TempHome)
};

/** Test fixture base with a TempHome for each test. */
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome tempHome;
};

} // namespace quorvanetest
