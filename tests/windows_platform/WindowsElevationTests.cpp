/*
 * Tests shellExecute with the "runas" verb inside a test sandbox. The QUORVANE_WINDOWS_RUNAS
 * environment variable picks the outcome, and every request, successful or not, is recorded for
 * the TestHooks to return. Only the "ok" outcome actually starts the program, which then sees
 * itself as administrator. The fixture's ScopedSandbox gives each test a root folder for the
 * program and its output.
 */
#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace WindowsPlatform;

namespace
{
class WindowsElevationTest : public ::testing::Test
{
protected:
    TestHooks::ScopedSandbox sandbox;

    /** A program that writes whether it counts as administrator, and its arguments, into a file. */
    juce::File makeProgram()
    {
        // The script writes QUORVANE_WINDOWS_ADMIN followed by its arguments into ran.txt under
        // the sandbox root. The file's presence shows whether the program ran, and its text shows
        // how.
        auto program = sandbox.getRoot().getChildFile ("relaunched.sh");
        program.replaceWithText ("#!/bin/sh\necho \"$QUORVANE_WINDOWS_ADMIN $*\" > \"" + sandbox.getRoot().getChildFile ("ran.txt").getFullPathName() + "\"\n", false, false, "\n");
        program.setExecutePermission (true);
        return program;
    }
};
} // namespace

TEST_F (WindowsElevationTest, OutcomesFollowTheEnvironmentAndEveryRequestIsRecorded)
{
    auto program = makeProgram();
    const ShellExecuteRequest request{ "runas", program, {}, 1 };

    struct Case
    {
        const char* outcome;
        bool succeeds;
        int lastError;
    };

    // "cancel" gives errorCancelled, while "fail" and an unset variable both give
    // errorAccessDenied.
    const Case cases[] = {
        { "cancel", false, errorCancelled },
        { "fail", false, errorAccessDenied },
        { nullptr, false, errorAccessDenied },
    };

    for (auto& c : cases)
    {
        TestHooks::ScopedEnvironmentVariable runas ("QUORVANE_WINDOWS_RUNAS", c.outcome);
        auto result = shellExecute (request);
        EXPECT_EQ (result.succeeded, c.succeeds) << (c.outcome ? c.outcome : "unset");
        EXPECT_EQ (result.lastError, c.lastError) << (c.outcome ? c.outcome : "unset");
    }

    // None of the three outcomes starts the program, so ran.txt must not exist.
    EXPECT_FALSE (sandbox.getRoot().getChildFile ("ran.txt").exists());

    auto requests = TestHooks::getShellExecuteRequests();
    // A failed or cancelled request is still recorded, so there is one entry per case. The first
    // keeps every field as it was passed.
    ASSERT_EQ (requests.size(), 3);
    EXPECT_EQ (requests[0].verb, "runas");
    EXPECT_EQ (requests[0].file, program);
    EXPECT_EQ (requests[0].parameters, "");
    EXPECT_EQ (requests[0].showCommand, 1);
}

TEST_F (WindowsElevationTest, OkStartsTheProgramAsAdministrator)
{
    auto program = makeProgram();
    TestHooks::ScopedEnvironmentVariable runas ("QUORVANE_WINDOWS_RUNAS", "ok");
    // The variable is set to 0 here, yet the program must write 1, so a successful runas starts
    // the child as administrator. The quoted parameter reaches the script as one argument, printed
    // as "two words".
    TestHooks::ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "0");

    auto result = shellExecute ({ "runas", program, "\"two words\"", 1 });
    EXPECT_TRUE (result.succeeded);

    auto ran = sandbox.getRoot().getChildFile ("ran.txt");
    // The program runs on its own, so the file is polled every 10 ms for up to 500 tries, about 5
    // seconds.
    for (int i = 0; i < 500 && ran.loadFileAsString().isEmpty(); ++i)
        juce::Thread::sleep (10);

    EXPECT_EQ (ran.loadFileAsString(), juce::String ("1 two words\n"));
    // Even with the "ok" outcome, a program file that does not exist makes the request fail.
    EXPECT_FALSE (shellExecute ({ "runas", sandbox.getRoot().getChildFile ("missing"), {}, 1 }).succeeded);
}
