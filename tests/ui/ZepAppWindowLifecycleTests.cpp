// The windowed path of the ZepApp test host: it needs a display.

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#ifndef ZEP_APP_TEST_HOST
#error "ZEP_APP_TEST_HOST must name the test host executable"
#endif

// Runs the real host executable in mode 0 with "--close-window". It expects five lines:
// constructed, initialised with a window, window active, shutdown with no window left, destroyed.
// Exit code 0 rules out the host's fallback path, which quits with 3 when the window never becomes
// active.
TEST (ZepAppWindowLifecycle, ClosingTheMainWindowQuitsTheApplication)
{
    quorvanetest::TempHome home;

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray{ ZEP_APP_TEST_HOST, "--mode", "0", "--close-window" }, juce::ChildProcess::wantStdOut));

    const auto finished = process.waitForProcessToFinish (20000);

    // A hung child is killed so it does not outlive the test. Its output is still read to explain
    // the failure.
    if (!finished)
        process.kill();

    juce::StringArray lines;
    lines.addLines (process.readAllProcessOutput());
    lines.removeEmptyStrings();

    ASSERT_TRUE (finished) << "the application did not quit: " << lines.joinIntoString (" | ");
    EXPECT_EQ (process.getExitCode(), 0u);
    ASSERT_EQ (lines.size(), 5) << lines.joinIntoString (" | ");
    EXPECT_TRUE (lines[1].startsWith ("initialised window=1 uuid=")) << lines[1];
    EXPECT_EQ (lines[2], "window active") << "the window showed and became active";
    EXPECT_EQ (lines[3], "shutdown window=0");
    EXPECT_EQ (lines[4], "destroyed");
}
