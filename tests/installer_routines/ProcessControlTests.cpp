/*
 * Tests finding and ending processes by name against a process list that the test hooks fake
 * inside a sandbox. The fixture's kill helper sends every log line into logLines, so each test
 * compares the exact log as well as the return value. The cases cover a case-sensitive exact
 * match, ending every copy, a failed termination, a name with no match, and a process list that
 * cannot be read.
 */
#include "installer/routines/ProcessControl.h"

#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

namespace
{
using Entry = WindowsPlatform::TestHooks::ProcessEntry;

class ProcessControlTest : public ::testing::Test
{
protected:
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    juce::StringArray logLines;

    bool kill (const juce::String& name)
    {
        // The lambda captures this, so log lines pile up in logLines across calls until a test
        // clears them.
        return ProcessControl::killProcessesByName (name, [this] (const juce::String& line)
                                                    { logLines.add (line); });
    }
};
} // namespace

TEST_F (ProcessControlTest, EndsEveryCopyAndMatchesTheNameExactly)
{
    // Two exact-case copies (ids 10 and 12), one lower-case copy (11) and an unrelated program
    // (13): kill must end 10 and 12 only, giving two found lines in the log and leaving 2 entries.
    WindowsPlatform::TestHooks::setProcesses ({ Entry{ "Quorvane Hub.exe", 10 }, Entry{ "quorvane hub.exe", 11 },
                                                Entry{ "Quorvane Hub.exe", 12 }, Entry{ "Partiscope.exe", 13 } });

    EXPECT_TRUE (ProcessControl::isProcessRunning ("Quorvane Hub.exe"));
    EXPECT_TRUE (kill ("Quorvane Hub.exe"));
    EXPECT_FALSE (ProcessControl::isProcessRunning ("Quorvane Hub.exe"));
    // Matching is case-sensitive: the lower-case copy survives and still counts as running.
    EXPECT_TRUE (ProcessControl::isProcessRunning ("quorvane hub.exe"));

    const juce::StringArray expected{
        "Checking for process: Quorvane Hub.exe",
        " - - Found running process: Quorvane Hub.exe, attempting to terminate...",
        " - - Found running process: Quorvane Hub.exe, attempting to terminate...",
    };
    EXPECT_EQ (logLines, expected);
    EXPECT_EQ (WindowsPlatform::TestHooks::getProcesses().size(), 2);
}

TEST_F (ProcessControlTest, FailuresAreLoggedAndNothingFoundIsFalse)
{
    // The expected log has one found line and then one failure line for these two entries, kill
    // returns false, and the name still counts as running.
    WindowsPlatform::TestHooks::setProcesses ({ Entry{ "Quorvane Hub.exe", 10, true }, Entry{ "Quorvane Hub.exe", 11, false, false } });

    EXPECT_FALSE (kill ("Quorvane Hub.exe"));
    EXPECT_EQ (logLines, juce::StringArray ({ "Checking for process: Quorvane Hub.exe",
                                              " - - Found running process: Quorvane Hub.exe, attempting to terminate...",
                                              " - - Failed to terminate process. May require elevated privileges." }));
    EXPECT_TRUE (ProcessControl::isProcessRunning ("Quorvane Hub.exe"));

    logLines.clear();
    // A name that matches nothing logs only the checking line and returns false.
    EXPECT_FALSE (kill ("Partiscope.exe"));
    EXPECT_EQ (logLines, juce::StringArray ({ "Checking for process: Partiscope.exe" }));

    logLines.clear();
    // Once the list cannot be read, kill logs the enumeration failure and isProcessRunning reports
    // false, even with the entries above still set.
    WindowsPlatform::TestHooks::makeProcessListUnreadable();
    EXPECT_FALSE (kill ("Quorvane Hub.exe"));
    EXPECT_EQ (logLines, juce::StringArray ({ "Checking for process: Quorvane Hub.exe", " - - EnumProcesses failed." }));
    EXPECT_FALSE (ProcessControl::isProcessRunning ("Quorvane Hub.exe"));
}
