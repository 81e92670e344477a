/*
 * Checks process listing and termination against a process table the test sets through TestHooks.
 * enumerateProcesses lists only entries it can open and that have a nonzero id. terminateProcess
 * succeeds only when the process actually ends. getNames formats each entry as "id:name" so a
 * whole list can be compared in one assertion.
 */
#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace WindowsPlatform;

namespace
{
class WindowsProcessesTest : public ::testing::Test
{
protected:
    TestHooks::ScopedSandbox sandbox;

    static juce::StringArray getNames()
    {
        juce::Array<ProcessInfo> processes;
        // Every listing in these tests is also expected to succeed.
        EXPECT_TRUE (enumerateProcesses (processes));
        juce::StringArray names;
        for (auto& process : processes)
            names.add (juce::String (process.id) + ":" + process.baseName);
        return names;
    }
};
} // namespace

TEST_F (WindowsProcessesTest, NoTableMeansNoProcesses)
{
    EXPECT_EQ (getNames(), juce::StringArray());
}

TEST_F (WindowsProcessesTest, EnumeratesOpenableProcessesAndTerminatesThoseThatEnd)
{
    using Entry = TestHooks::ProcessEntry;
    // Going by the checks below, id 11 survives termination, id 12 cannot be opened and so is not
    // listed, and id 0 is left out.
    TestHooks::setProcesses ({
        Entry{ "Quorvane Hub.exe", 10 },
        Entry{ "Quorvane Hub.exe", 11, true },
        Entry{ "Partiscope.exe", 12, false, false },
        Entry{ "System Idle", 0 },
    });

    EXPECT_EQ (getNames(), juce::StringArray ({ "10:Quorvane Hub.exe", "11:Quorvane Hub.exe" }));

    EXPECT_TRUE (terminateProcess (10));
    EXPECT_FALSE (terminateProcess (10)); // already gone
    EXPECT_FALSE (terminateProcess (11)); // survives
    EXPECT_FALSE (terminateProcess (12)); // cannot be opened
    EXPECT_FALSE (terminateProcess (99));

    EXPECT_EQ (getNames(), juce::StringArray ({ "11:Quorvane Hub.exe" }));
    // The ended process leaves the table, taking it from four entries to three; the unlisted ones
    // stay.
    EXPECT_EQ (TestHooks::getProcesses().size(), 3);
}

TEST_F (WindowsProcessesTest, AnUnreadableTableFailsTheEnumeration)
{
    TestHooks::makeProcessListUnreadable();
    juce::Array<ProcessInfo> processes;
    EXPECT_FALSE (enumerateProcesses (processes));
    EXPECT_FALSE (terminateProcess (1));
}
