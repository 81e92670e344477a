#pragma once

// Helpers every test executable shares: a message-loop pump with a time-out and a
// temporary HOME, so settings and port files land in a folder of the test's own.

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvanetest
{

/** Runs the JUCE message loop (message thread only) until condition() holds or timeoutMs
    passes; returns the last value of condition(). */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the JUCE message loop for the given time, whatever happens meanwhile. */
void runMessageLoopFor (int milliseconds);

/** How often `part` occurs in `text` (a report in a program's output, say). */
int countOccurrences (const juce::String& text, const juce::String& part);

/** The id of a process that has already ended, for names that files of gone processes carry. */
int endedProcessId();

/** A new folder in the temporary folder, named with the prefix and a uuid: test processes start
    side by side and must never share (and delete) each other's folders, as they would with the
    first free name. */
juce::File makeOwnTempFolder (const juce::String& prefix);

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

/** Sets an environment variable of this process (which the programs it starts inherit) while
    it lives, then puts back what was there before. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* name, const juce::String& value);
    ~ScopedEnvironmentVariable();

private:
    const std::string name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};

/** Lets this process write files only up to `maxBytes` while it lives, as a nearly full disk
    does: the system then takes the first part of a write and reports no error for it, and
    refuses writes past the limit. Applies to every thread of the process. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (std::uint64_t maxBytes);
    ~ScopedFileSizeLimit();

    bool applied = false;

private:
    std::uint64_t previousLimit = 0;
    void (*previousHandler) (int) = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileSizeLimit)
};

/** Test fixture base with a TempHome for each test. */
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome tempHome;
};

} // namespace quorvanetest
