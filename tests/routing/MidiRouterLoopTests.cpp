// The router's running loop: it sleeps between cycles while messages wait, sleeps until a
// message comes while nothing waits, and the wheel gives memory back in batches, not with
// a system call per delivered bucket.

#include "JuceAssertionWatch.h"
#include "MidiRouterTestHooks.h"
#include "RoutingTestFixture.h"

#include <thread>

using namespace routingtest;
using Quorvane::MidiRouter;
using Quorvane::MidiRouterTestHooks;

namespace
{
/** Runs the router thread for a while and counts its cycles. */
class MidiRouterLoop : public RouterTest
{
protected:
    void SetUp() override
    {
        RouterTest::SetUp();
        app->endHook = [this]
        { ++cycles; };
    }

    void TearDown() override
    {
        EXPECT_TRUE (app->stopThread (2000));
        app->endHook = nullptr;
        RouterTest::TearDown();
    }

    int cyclesDuring (int milliseconds)
    {
        const auto before = cycles.load();
        juce::Thread::sleep (milliseconds);
        return cycles.load() - before;
    }

    /** Long enough for the router to run out of idle cycles and fall asleep. */
    static void waitUntilAsleep()
    {
        juce::Thread::sleep (3 * MidiRouter::idleCyclesBeforeSleeping + 50);
    }

    std::atomic<int> cycles{ 0 };
};

class TimingConnector : public Quorvane::MidiConnector
{
public:
    explicit TimingConnector (Quorvane::QuorvaneApp& app)
        : MidiConnector (app, {}) {}

    bool processInput (QuorvaneMessage&) override
    {
        arrivalTicks = juce::Time::getHighResolutionTicks();
        ++received;
        return true;
    }

    std::atomic<juce::int64> arrivalTicks{ 0 };
    std::atomic<int> received{ 0 };
};

void postFromOtherThread (MidiRouter& router, Quorvane::MidiConnector& destination, double delayMs)
{
    std::thread ([&]
                 { router.sendMessage (&destination, noteOn (60, 1, delayMs), MidiRouter::input); })
        .join();
}
} // namespace

TEST_F (MidiRouterLoop, CyclesAboutOncePerMillisecondWhileAMessageWaitsInTheWheel)
{
    TimingConnector target (*app);
    ASSERT_TRUE (app->startRouterThread());
    postFromOtherThread (*app, target, 20000.0);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return app->getNumPendingDelayed() == 1; },
                                                    2000));

    const auto numCycles = cyclesDuring (300);

    // A loop that did not sleep would cycle hundreds of thousands of times.
    EXPECT_GE (numCycles, 30);
    EXPECT_LE (numCycles, 330);
    EXPECT_EQ (target.received.load(), 0);
}

TEST_F (MidiRouterLoop, SleepsWhileNothingWaitsAndWakesForAPostedMessage)
{
    TimingConnector target (*app);
    ASSERT_TRUE (app->startRouterThread());
    waitUntilAsleep();

    EXPECT_LE (cyclesDuring (300), 2) << "an idle router must not cycle";

    const auto postedAt = juce::Time::getHighResolutionTicks();
    postFromOtherThread (*app, target, 0.0);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return target.received.load() == 1; },
                                                    2000));
    // Without a wake-up it would never arrive; the bound only allows for a busy machine.
    EXPECT_LT (MidiRouter::ticksToMs (target.arrivalTicks.load() - postedAt), 500.0);

    waitUntilAsleep();
    EXPECT_LE (cyclesDuring (300), 2) << "back to sleep once the message is delivered";
}

TEST_F (MidiRouterLoop, DelayedMessagePostedToASleepingRouterKeepsItsDelay)
{
    TimingConnector target (*app);
    ASSERT_TRUE (app->startRouterThread());

    struct Case
    {
        double delayMs;
    };

    for (auto c : { Case{ 1.0 }, Case{ 20.0 }, Case{ 150.0 } })
    {
        SCOPED_TRACE (c.delayMs);
        waitUntilAsleep();
        const auto before = target.received.load();
        const auto postedAt = juce::Time::getHighResolutionTicks();
        postFromOtherThread (*app, target, c.delayMs);

        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return target.received.load() > before; },
                                                        5000));
        const auto tookMs = MidiRouter::ticksToMs (target.arrivalTicks.load() - postedAt);
        EXPECT_GE (tookMs, c.delayMs - 1.0) << "a long sleep must not count against the delay";
        EXPECT_LT (tookMs, c.delayMs + 500.0);
    }
}

TEST_F (MidiRouterLoop, ClockListenerKeepsTheRouterCycling)
{
    struct Ticks : public MidiRouter::Clock::Listener
    {
        void clockTicked (MidiRouter::Clock&) override { ++count; }
        std::atomic<int> count{ 0 };
    } ticks;

    ASSERT_TRUE (app->startRouterThread());
    waitUntilAsleep();
    app->getClock().addListener (&ticks);

    EXPECT_GE (cyclesDuring (300), 30);
    EXPECT_GE (ticks.count.load(), 30);

    app->getClock().removeListener (&ticks);
}

// An application may end while one of its callbacks on the router thread takes its time: the
// router waits for it instead of killing its thread, which would abort the application. In a
// child process of its own, so that such an abort fails the test.
TEST_F (MidiRouterLoop, AnApplicationEndedWhileASlowClockListenerRunsWaitsForIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    struct SlowTick : public MidiRouter::Clock::Listener
    {
        void clockTicked (MidiRouter::Clock&) override
        {
            if (!entered.exchange (true))
                juce::Thread::sleep (500);
        }

        std::atomic<bool> entered{ false };
    };

    const auto endWhileTheListenerRuns = [this]
    {
        quorvanetest::JuceAssertionWatch killedByForce (quorvanetest::JuceAssertionWatch::Reaction::endTheProgram);
        SlowTick slow;
        const auto started = app->startRouterThread();
        app->getClock().addListener (&slow);

        while (!slow.entered)
            std::this_thread::yield();

        app.reset();

        // A thread killed inside the listener may take the process down only as it unwinds.
        juce::Thread::sleep (200);
        std::_Exit (started ? 0 : 1);
    };

    EXPECT_EXIT (endWhileTheListenerRuns(), ::testing::ExitedWithCode (0), "");
}

//==============================================================================
using MidiRouterWheelMemory = RouterTest;

TEST_F (MidiRouterWheelMemory, DeliveredBucketsGiveTheirPagesBackInOneBatchNotOneCallEach)
{
    auto& target = addConnector ("target");
    target.consumeInput = true;
    constexpr int numBuckets = 300;

    app->runOneCycleAt (now);
    onRouterThread ([&]
                    {
        for (int delay = 1; delay <= numBuckets; ++delay)
            app->sendMessage (&target, noteOn (60, 1, (double) delay), MidiRouter::input); });

    const auto releasesBefore = MidiRouterTestHooks::getNumPageReleases (*app);

    // A bucket is delivered as the wheel moves on from it.
    for (int i = 0; i <= numBuckets; ++i)
        cycleAfter (1.0);

    EXPECT_EQ (recording.size(), (size_t) numBuckets);
    EXPECT_EQ (MidiRouterTestHooks::getNumPageReleases (*app) - releasesBefore, 0) << "no system call per delivered bucket";

    // Once the wheel has left that stretch behind, its pages go back at once.
    cycleAfter ((double) MidiRouterTestHooks::bucketsPerRelease);
    EXPECT_EQ (MidiRouterTestHooks::getNumPageReleases (*app) - releasesBefore, 1);

    cycleAfter ((double) MidiRouterTestHooks::bucketsPerRelease);
    EXPECT_EQ (MidiRouterTestHooks::getNumPageReleases (*app) - releasesBefore, 1) << "nothing used, nothing released";
}
