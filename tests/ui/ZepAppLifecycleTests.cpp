// Starts the ZepApp test host as a child process and follows its stages through JUCE's own
// application start-up, message loop, quit and shut-down.

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#ifndef ZEP_APP_TEST_HOST
#error "ZEP_APP_TEST_HOST must name the test host executable"
#endif

namespace
{
// finished stays false when the host could not start or outran the timeout, and exitCode stays -1
// in both cases.
struct HostRun
{
    bool finished = false;
    int exitCode = -1;
    juce::StringArray lines;
};

// Runs the test host with the given arguments and collects its standard output until it exits or
// the timeout passes.
HostRun runHost (const juce::StringArray& arguments, int timeoutMs = 20000)
{
    juce::StringArray command{ ZEP_APP_TEST_HOST };
    command.addArray (arguments);

    juce::ChildProcess process;
    HostRun run;

    // A failed start returns at once with no lines and finished false.
    if (!process.start (command, juce::ChildProcess::wantStdOut))
        return run;

    juce::String output;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Output is read while the host runs, and the loop sleeps 5 ms only when there was nothing to
    // read.
    while (process.isRunning() && juce::Time::getMillisecondCounter() < deadline)
    {
        char buffer[512];
        const auto numRead = process.readProcessOutput (buffer, sizeof (buffer));

        if (numRead > 0)
            output += juce::String (juce::CharPointer_UTF8 (buffer), (size_t) numRead);
        else
            juce::Thread::sleep (5);
    }

    // Decided before any kill, so a host that was stopped here counts as not finished.
    run.finished = !process.isRunning();

    if (!run.finished)
        process.kill();
    else
        run.exitCode = (int) process.getExitCode();

    // Picks up output written between the last read and the exit.
    output += process.readAllProcessOutput();

    run.lines.addLines (output);
    // Blank lines are dropped, so indices count only printed lines.
    run.lines.removeEmptyStrings();
    return run;
}
} // namespace

// The fixture's tempHome supplies the app-data folder that is checked for the settings file.
struct ZepAppLifecycle : public quorvanetest::TempHomeTest
{
};

TEST_F (ZepAppLifecycle, WindowlessApplicationQuitsThroughItsQuitRequest)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };

    // Two ways of asking for a windowless run; both must print the same four lines.
    const Case cases[] = {
        { "window mode 2", { "--mode", "2", "--quit" } },
        { "headless flag", { "--mode", "0", "--headless", "--quit" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runHost (c.arguments);

        ASSERT_TRUE (run.finished) << run.lines.joinIntoString ("\n");
        EXPECT_EQ (run.exitCode, 0);
        // Exactly four lines in this order: construction, initialise, shutdown and destruction.
        ASSERT_EQ (run.lines.size(), 4) << run.lines.joinIntoString ("\n");
        EXPECT_EQ (run.lines[0], "constructed");
        // Only the prefix is fixed, because the uuid differs from home to home.
        EXPECT_TRUE (run.lines[1].startsWith ("initialised window=0 uuid=")) << run.lines[1];
        EXPECT_EQ (run.lines[2], "shutdown window=0");
        EXPECT_EQ (run.lines[3], "destroyed");
    }

    // Quitting must leave the application's properties saved under the app-data folder.
    const auto settings = tempHome.getAppDataFolder().getChildFile ("Quorvane/Zep Test Host/AppProperties.properties");
    EXPECT_TRUE (settings.existsAsFile());
}

TEST_F (ZepAppLifecycle, SecondStartKeepsTheApplicationUuid)
{
    // Both runs share the same temporary home, so the second run finds what the first run stored.
    const auto first = runHost ({ "--mode", "2", "--quit" });
    const auto second = runHost ({ "--mode", "2", "--quit" });

    ASSERT_TRUE (first.finished && second.finished);
    ASSERT_GE (first.lines.size(), 2);
    ASSERT_GE (second.lines.size(), 2);
    // 32 is the length of juce::Uuid::toString, so the line must end in a full uuid. Equal lines
    // then mean the uuid was kept.
    ASSERT_EQ (first.lines[1].length(), juce::String ("initialised window=0 uuid=").length() + 32) << first.lines[1];
    EXPECT_EQ (first.lines[1], second.lines[1]);
}
