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
        file.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
        return runCommandWithLogging (quoteProgramCommandLine ("C:\\Program Files\\Tools\\" + name + ".exe", {}), nullptr,
                                      [this] (const juce::String& line)
                                      { logLines.add (line); });
    }
};
} // namespace

TEST_F (CommandRunnerTest, OutputIsLoggedLineByLine)
{
    struct Case
    {
        const char* name;
        const char* body;
        juce::StringArray expectedLog;
        juce::String expectedText;
    };

    // Each program waits a moment before it ends, so the runner sees it running first.
    const Case cases[] = {
        { "lines", "echo one; echo two; sleep 0.2", { "one\n", "two\n", "Process output: " }, "two\n" },
        { "crlf", "printf 'word\\r\\n'; sleep 0.2", { "word\r", "\n", "Process output: " }, "\n" },
        { "errors too", "echo out; echo err >&2; sleep 0.2", { "out\n", "err\n", "Process output: " }, "err\n" },
        { "silent", "sleep 0.2", {}, "" },
        { "zero bytes dropped", "printf 'a\\0b\\n'; sleep 0.2", { "ab\n", "Process output: " }, "ab\n" },
    };

    for (auto& c : cases)
    {
        logLines.clear();
        auto outcome = runScript (juce::String (c.name).replaceCharacter (' ', '_'), c.body);
        EXPECT_TRUE (outcome.started) << c.name;
        EXPECT_EQ (logLines, c.expectedLog) << c.name;
        EXPECT_EQ (outcome.text, c.expectedText) << c.name;
    }
}

TEST_F (CommandRunnerTest, ReadOutputWithoutALineEndIsNeverLogged)
{
    // The 32-byte read takes "abc" once the program ends; without a line end it stays in the
    // line buffer, and nothing is left for the final read.
    auto outcome = runScript ("partial", "printf 'abc'; sleep 0.2");
    EXPECT_TRUE (outcome.started);
    EXPECT_TRUE (logLines.isEmpty());
    EXPECT_EQ (outcome.text, "");
}

TEST_F (CommandRunnerTest, AProgramThatCannotStartLogsNothing)
{
    auto outcome = runCommandWithLogging ("\"C:\\Program Files\\Missing\\Reset Quorvane Ports.exe\" 5", nullptr,
                                          [this] (const juce::String& line)
                                          { logLines.add (line); });
    EXPECT_FALSE (outcome.started);
    EXPECT_EQ (outcome.text, "Error starting command: \"C:\\Program Files\\Missing\\Reset Quorvane Ports.exe\" 5");
    EXPECT_TRUE (logLines.isEmpty());
}

TEST_F (CommandRunnerTest, AStopRequestEndsTheWaitButNotTheProgram)
{
    struct StoppedThread : juce::Thread
    {
        StoppedThread()
            : juce::Thread ("stopped") { signalThreadShouldExit(); }
        void run() override {}
    } worker;

    auto marker = sandbox.getRoot().getChildFile ("finished");
    auto file = WindowsPlatform::toHostPath ("C:/Program Files/Tools/Slow.exe");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("#!/bin/sh\nsleep 0.3\ntouch \"" + marker.getFullPathName() + "\"\n", false, false, "\n");

    auto start = juce::Time::getMillisecondCounter();
    auto outcome = runCommandWithLogging ("\"C:\\Program Files\\Tools\\Slow.exe\"", &worker, {});
    EXPECT_TRUE (outcome.started);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 250u);

    for (int i = 0; i < 300 && !marker.exists(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (marker.exists());
}

TEST (QuotedCommandLines, QuoteTheProgramPath)
{
    EXPECT_EQ (quoteProgramCommandLine ("C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe", "0"),
               "\"C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe\" 0");
    EXPECT_EQ (quoteProgramCommandLine ("C:\\x.exe", {}), "\"C:\\x.exe\"");
}
