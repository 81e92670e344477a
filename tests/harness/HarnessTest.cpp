// The shared test harness itself: other tests rely on these two guarantees.

#include "TestSupport.h"

#include <cstdlib>

TEST (MessageLoop, RunsPostedWorkUntilTheConditionHolds)
{
    bool delivered = false;
    // The flag is set only when the message loop delivers this call, so the check below passes
    // only if runMessageLoopUntil dispatches posted work.
    juce::MessageManager::callAsync ([&] { delivered = true; });

    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&] { return delivered; }, 1000));
}

TEST (MessageLoop, GivesUpAfterTheTimeOut)
{
    const auto start = juce::Time::getMillisecondCounter();

    EXPECT_FALSE (quorvanetest::runMessageLoopUntil ([] { return false; }, 50));
    // The false result must come only after the full 50 ms have passed, measured on the unsigned
    // millisecond counter.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 50u);
}

TEST (TempHome, MovesTheApplicationDataFolderAndRestoresHome)
{
    const juce::String homeBefore = std::getenv ("HOME");
    juce::File folder;

    {
        quorvanetest::TempHome home;
        folder = home.getHome();

        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
                   folder.getChildFile (".config"));
    }

    // The scope above has ended, so TempHome's destructor must have deleted the folder and put
    // HOME back.
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (juce::String (std::getenv ("HOME")), homeBefore);
}
