/*
 * Tests runCommandWithLogging and quoteProgramCommandLine by running small shell scripts placed at
 * Windows-style paths inside a sandbox. The fixture writes each script under the sandbox's Program
 * Files and runs it through a quoted command line, collecting every logged line. The tests cover
 * how output is split into log lines and into the returned text, a program that cannot start, and
 * a stop request that ends the wait early.
 */
#include "installer/routines/CommandRunner.h"

#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

namespace
{
class CommandRunnerTest : public ::testing::Test
{
protected:
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    juce::StringArray logLines;

    /** Writes a "#!" script at C:\Tools\<name>.exe and runs it. */
    CommandOutcome runScript (const juce::String& name, const juce::String& body)
    {
        auto file = WindowsPlatform::toHostPath ("C:/Program Files/Tools/" + name + ".exe");
        file.getParentDirectory().createDirectory();
        // Written without Unicode or a byte-order mark and with "\n" line ends, so the shell reads
        // the "#!" line.
        file.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
        return runCommandWithLogging (quoteProgramCommandLine ("C:\\Program Files\\Tools\\" + name + ".exe", {}), nullptr,
                                      [this] (const juce::String& line)
                                      { logLines.add (line); });
    }
};
} // namespace

TEST_F (CommandRunnerTest, OutputIsLoggedLineByLineWhenEverTheProgramEnds)
{
    struct Case
    {
        const char* name;
        const char* body;
        juce::StringArray expectedLog;
        juce::String expectedText;
    };

    // Each log line keeps its own line end, and a last "Process output: " line carries any text
    // after the final line end. The returned text is the last complete line, or the unended tail
    // when no line ended: "Done." is logged but the text stays at the line before. "\r" and "\n"
    // come as separate lines, zero bytes are dropped, and a silent program logs nothing at all.
    const Case cases[] = {
        { "lines", "echo one; echo two", { "one\n", "two\n", "Process output: " }, "two\n" },
        { "crlf", "printf 'word\\r\\n'", { "word\r", "\n", "Process output: " }, "\n" },
        { "errors too", "echo out; echo err >&2", { "out\n", "err\n", "Process output: " }, "err\n" },
        { "silent", "true", {}, "" },
        { "zero bytes dropped", "printf 'a\\0b\\n'", { "ab\n", "Process output: " }, "ab\n" },
        { "last line without a line end", "printf 'Setting up 32 Quorvane ports\\nDone.'", { "Setting up 32 Quorvane ports\n", "Process output: Done." }, "Setting up 32 Quorvane ports\n" },
        { "only text without a line end", "printf 'abc'", { "Process output: abc" }, "abc" },
        { "longer than one read", "printf '%040d\\n%040d'", { juce::String::repeatedString ("0", 40) + "\n", "Process output: " + juce::String::repeatedString ("0", 40) }, juce::String::repeatedString ("0", 40) + "\n" },
    };

    // Each program once ends at once (its output is all read after it ended), and once is
    // still running while its output is read.
    const juce::String endings[] = { "", "; sleep 0.2" };

    for (auto& c : cases)
    {
        for (auto& ending : endings)
        {
            logLines.clear();
            // Case names become script names, with spaces turned into underscores.
            auto outcome = runScript (juce::String (c.name).replaceCharacter (' ', '_'), c.body + ending);
            EXPECT_TRUE (outcome.started) << c.name << ending;
            EXPECT_EQ (logLines, c.expectedLog) << c.name << ending;
            EXPECT_EQ (outcome.text, c.expectedText) << c.name << ending;
        }
    }
}

TEST_F (CommandRunnerTest, AProgramThatCannotStartLogsNothing)
{
    // Nothing is written at this path, so the program cannot start.
    auto outcome = runCommandWithLogging ("\"C:\\Program Files\\Missing\\Reset Quorvane Ports.exe\" 5", nullptr,
                                          [this] (const juce::String& line)
                                          { logLines.add (line); });
    EXPECT_FALSE (outcome.started);
    // The failure text repeats the whole command line, arguments included.
    EXPECT_EQ (outcome.text, "Error starting command: \"C:\\Program Files\\Missing\\Reset Quorvane Ports.exe\" 5");
    EXPECT_TRUE (logLines.isEmpty());
}

TEST_F (CommandRunnerTest, AStopRequestEndsTheWaitButNotTheProgram)
{
    // Never started: only its exit flag, set at construction, is read by runCommandWithLogging.
    struct StoppedThread : juce::Thread
    {
        StoppedThread()
            : juce::Thread ("stopped") { signalThreadShouldExit(); }
        void run() override {}
    } worker;

    auto marker = sandbox.getRoot().getChildFile ("finished");
    auto file = WindowsPlatform::toHostPath ("C:/Program Files/Tools/Slow.exe");
    file.getParentDirectory().createDirectory();
    // The script sleeps 0.3 seconds before leaving a marker, so a wait that ends in under 250 ms
    // can only come from the stop request.
    file.replaceWithText ("#!/bin/sh\nsleep 0.3\ntouch \"" + marker.getFullPathName() + "\"\n", false, false, "\n");

    auto start = juce::Time::getMillisecondCounter();
    auto outcome = runCommandWithLogging ("\"C:\\Program Files\\Tools\\Slow.exe\"", &worker, {});
    EXPECT_TRUE (outcome.started);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 250u);

    // Polls for up to three seconds to show the program kept running after the wait ended.
    for (int i = 0; i < 300 && !marker.exists(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (marker.exists());
}

TEST (QuotedCommandLines, QuoteTheProgramPath)
{
    // Only the program path is quoted; arguments follow after a single space, and empty arguments
    // add no trailing space.
    EXPECT_EQ (quoteProgramCommandLine ("C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe", "0"),
               "\"C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe\" 0");
    EXPECT_EQ (quoteProgramCommandLine ("C:\\x.exe", {}), "\"C:\\x.exe\"");
}
