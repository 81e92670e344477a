/*
 * Checks ThrottledCall's timing with a 50 ms interval. Triggers after a quiet spell run once, on
 * the message loop and not inside trigger. A steady stream of triggers is called no closer
 * together than the interval, and its last trigger is still served. A cancelled or destroyed call
 * never runs.
 */
#include "ThrottledCall.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct RecordedCalls
{
    std::vector<double> times;

    void add() { times.push_back (juce::Time::getMillisecondCounterHiRes()); }
};
} // namespace

TEST (ThrottledCall, ATriggerAfterAQuietSpellIsCalledInTheSameLoopTurnAndMergesWithItsFollowers)
{
    RecordedCalls calls;
    ThrottledCall call ([&]
                        { calls.add(); },
                        50);

    call.trigger();
    call.trigger();
    EXPECT_TRUE (calls.times.empty()) << "never inside the trigger";

    // 20 ms is shorter than the interval, so a single recorded call shows that the two triggers
    // were merged.
    quorvanetest::runMessageLoopFor (20);
    EXPECT_EQ (calls.times.size(), 1u);
}

TEST (ThrottledCall, TriggersComingFasterThanTheIntervalAreCalledAtThatIntervalAndTheLastIsNotLost)
{
    RecordedCalls calls;
    ThrottledCall call ([&]
                        { calls.add(); },
                        50);

    // One trigger per loop turn for 300 ms, as a flooding client causes them.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 300.0;
    double lastTrigger = 0.0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        lastTrigger = juce::Time::getMillisecondCounterHiRes();
        call.trigger();
        quorvanetest::runMessageLoopFor (1);
    }

    quorvanetest::runMessageLoopFor (150);

    ASSERT_FALSE (calls.times.empty());
    EXPECT_GE (calls.times.back(), lastTrigger) << "the last trigger must still be called";
    // The bound leaves room for the first call, about six more over 300 ms at 50 ms spacing, and
    // the trailing one.
    EXPECT_LE (calls.times.size(), 8u);

    // 49 rather than 50 allows a millisecond of timer jitter.
    for (size_t i = 1; i < calls.times.size(); ++i)
        EXPECT_GE (calls.times[i] - calls.times[i - 1], 49.0) << "call " << i;
}

TEST (ThrottledCall, ACancelledOrDestroyedCallNeverComes)
{
    RecordedCalls calls;

    {
        ThrottledCall call ([&]
                            { calls.add(); },
                            50);
        call.trigger();
        // The first trigger is called within this turn, as the first test shows, so the next one
        // falls inside the interval and waits.
        quorvanetest::runMessageLoopFor (10);
        call.trigger(); // now waiting for the interval
        call.cancel();
        quorvanetest::runMessageLoopFor (100);
        EXPECT_EQ (calls.times.size(), 1u);

        call.trigger();
    }

    quorvanetest::runMessageLoopFor (100);
    EXPECT_EQ (calls.times.size(), 1u);
}
