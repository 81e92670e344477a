// The router: clock crediting, ring hand-over, delay wheel, address routing and overflow.
// The router thread is stopped; each test steps cycles at exactly chosen clock readings.

#include "MidiRouterTestHooks.h"
#include "RoutingTestFixture.h"

#include <cmath>
#include <limits>
#include <thread>

using namespace routingtest;
using Quorvane::MidiRouter;
using Quorvane::MidiRouterTestHooks;

namespace
{
// Records the whole milliseconds credited at each tick, so a test can compare the credit of every
// cycle with an exact sequence such as { 1, 2, 1, ... }.
class CountingClockListener : public MidiRouter::Clock::Listener
{
public:
    void clockTicked (MidiRouter::Clock& clock) override { credited.push_back (clock.getWholeMs()); }
    std::vector<int> credited;
};

/** Sends from a thread that is neither the message thread nor the router thread. */
void sendFromOtherThread (MidiRouter& router, Quorvane::MidiConnector* destination, const QuorvaneMessage& m,
                          MidiRouter::TypeOfDestination type = MidiRouter::input, int count = 1)
{
    // The thread is joined before the helper returns, so the messages already wait in the ring and
    // the next stepped cycle is the one that drains them; a send from a thread other than the
    // router's does not deliver at once, as the ring tests below show.
    std::thread producer ([&]
                          {
        for (int i = 0; i < count; ++i)
            router.sendMessage (destination, m, type); });
    producer.join();
}
} // namespace

using MidiRouterClock = RouterTest;

TEST_F (MidiRouterClock, FirstCycleDrainsTheRingButMovesNoWheelAndCallsNoListener)
{
    CountingClockListener listener;
    app->getClock().addListener (&listener);

    auto& target = addConnector ("target");
    sendFromOtherThread (*app, &target, noteOn (60));

    // Steps one cycle at the fixture's reading now with the router thread stopped, so each test
    // chooses every clock reading exactly.
    app->runOneCycleAt (now);

    EXPECT_TRUE (app->getClock().isRunning());
    EXPECT_EQ (app->getClock().getElapsedMs(), 0.0);
    EXPECT_EQ (app->getClock().getWholeMs(), 0);
    EXPECT_EQ (app->getWheelPosition(), 0);
    // The first cycle only starts the clock at elapsed 0. It still drains the ring, but it credits
    // nothing, so the wheel stays at 0 and no listener is called.
    EXPECT_TRUE (listener.credited.empty());
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "target:in", "target:out" }));

    cycleAfter (2.0);
    // The second cycle, 2 ms later, credits 2 and moves the wheel by the same 2 buckets.
    EXPECT_EQ (listener.credited, std::vector<int> ({ 2 }));
    EXPECT_EQ (app->getWheelPosition(), 2);

    app->getClock().removeListener (&listener);
}

TEST_F (MidiRouterClock, CyclesOfOnePointFourMsAreCreditedHalfToEven)
{
    CountingClockListener listener;
    app->getClock().addListener (&listener);

    app->runOneCycleAt (now);

    for (int i = 0; i < 10; ++i)
        cycleAfter (1.4);

    // The remainder carries from cycle to cycle. 1.4 gives 1 and leaves 0.4, then 1.8 gives 2 and
    // leaves -0.2, 1.2 gives 1 and 0.2, 1.6 gives 2 and -0.4, and 1.0 gives 1 and 0. Then the
    // pattern repeats, summing to 14.
    EXPECT_EQ (listener.credited, std::vector<int> ({ 1, 2, 1, 2, 1, 1, 2, 1, 2, 1 }));
    EXPECT_EQ (app->getWheelPosition(), 14);
    EXPECT_LE (std::abs (app->getClock().getFractionMs()), 0.5);

    app->getClock().removeListener (&listener);
}

TEST_F (MidiRouterClock, HalfMillisecondsGoToTheEvenNeighbour)
{
    struct Case
    {
        double elapsedMs;
        int credited;
    };

    // Each case starts from a fresh clock, so there is no carried remainder.
    const Case cases[] = { { 0.5, 0 }, { 1.5, 2 }, { 2.5, 2 }, { 3.5, 4 }, { 0.49, 0 }, { 1.0, 1 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.elapsedMs);
        // Rebuilding the fixture gives each case a clock that has never cycled, so the credit
        // depends only on this one reading. For 2.5 the credit is 2 and the fraction +0.5; for 1.5
        // it is 2 and the fraction -0.5.
        TearDown();
        SetUp();
        app->runOneCycleAt (now);
        cycleAfter (c.elapsedMs);
        EXPECT_EQ (app->getClock().getWholeMs(), c.credited);
        EXPECT_NEAR (app->getClock().getFractionMs(), c.elapsedMs - c.credited, 1e-9);
    }
}

TEST (MidiRouterSleep, ACycleShorterThanOneMillisecondSleeps)
{
    // Converts milliseconds to high-resolution ticks, rounded to the nearest tick, so the cases
    // hold whatever the platform's tick rate.
    const auto ticks = [] (double ms)
    { return (juce::int64) std::llround (ms * (double) juce::Time::getHighResolutionTicksPerSecond() / 1000.0); };

    struct Case
    {
        double cycleMs;
        bool sleeps;
    };

    // The boundary is one whole millisecond: 0.999 ms still sleeps, exactly 1.0 does not.
    const Case cases[] = { { 0.0, true }, { 0.999, true }, { 1.0, false }, { 5.0, false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.cycleMs);
        EXPECT_EQ (MidiRouter::cycleShouldSleep (1000, 1000 + ticks (c.cycleMs)), c.sleeps);
    }
}

using MidiRouterRing = RouterTest;

TEST_F (MidiRouterRing, MessageFromAnotherThreadWaitsForTheNextCycleEvenWithoutDelay)
{
    auto& target = addConnector ("target");
    sendFromOtherThread (*app, &target, noteOn (60));

    // Nothing was delivered on the sending thread; the message sits in the ring until a router
    // cycle drains it, although its delay is zero.
    EXPECT_EQ (recording.size(), 0u);
    EXPECT_TRUE (app->isMessageWaitingInRing());

    app->runOneCycleAt (now);

    EXPECT_FALSE (app->isMessageWaitingInRing());
    ASSERT_EQ (recording.size(), 2u);
    EXPECT_EQ (recording.get()[0].stage, "in");
}

TEST_F (MidiRouterRing, LiveRouterDeliversOnItsOwnThread)
{
    auto& target = addConnector ("target");
    ASSERT_TRUE (app->startRouterThread());

    sendFromOtherThread (*app, &target, noteOn (60));

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recording.size() >= 1; },
                                                    5000));
    // Delivery must happen on the router's own thread, not on the producer thread or the message
    // thread that waited.
    EXPECT_EQ (recording.get()[0].thread, app->getThreadId());
    EXPECT_TRUE (app->stopThread (2000));
}

TEST_F (MidiRouterRing, The32769thMessageOverflowsAndLaterMessagesStillFlowInOrder)
{
    auto& target = addConnector ("target");
    target.consumeInput = true;

    std::thread producer ([&]
                          {
        // One more send than the ring has slots. Only the last one cannot be placed, so the
        // overflow count is exactly 1 and messages 0 to numSlots - 1 still arrive in send order.
        for (int i = 0; i < MidiRouter::numSlots + 1; ++i)
        {
            auto m = noteOn (60);
            m.carriedValue = (juce::uint32) i;
            app->sendMessage (&target, m, MidiRouter::input);
        } });
    producer.join();

    // The overflow is counted while sending, before any cycle has run.
    EXPECT_EQ (app->overflows.load(), 1);

    app->runOneCycleAt (now);

    const auto records = recording.get();
    ASSERT_EQ (records.size(), (size_t) MidiRouter::numSlots);
    EXPECT_EQ (records.front().message.carriedValue, 0u);
    EXPECT_EQ (records.back().message.carriedValue, (juce::uint32) MidiRouter::numSlots - 1);

    // The ring must not stall behind the slot the dropped message had claimed.
    recording.clear();

    // Three fresh sends after a full drain check that the ring has taken back every position, the
    // one the dropped message had claimed included, and that order is still kept.
    for (juce::uint32 i = 0; i < 3; ++i)
    {
        auto m = noteOn (61);
        m.carriedValue = 100 + i;
        sendFromOtherThread (*app, &target, m);
    }

    cycleAfter (1.0);

    const auto after = recording.get();
    ASSERT_EQ (after.size(), 3u);

    for (juce::uint32 i = 0; i < 3; ++i)
        EXPECT_EQ (after[i].message.carriedValue, 100 + i);
}

TEST_F (MidiRouterRing, ManyProducersHandOverEveryMessage)
{
    auto& target = addConnector ("target");
    target.consumeInput = true;
    // 4000 messages in all stay below the ring's slot count, so none may overflow even with four
    // producers racing.
    constexpr int numThreads = 4, perThread = 1000;

    std::vector<std::thread> producers;

    for (int t = 0; t < numThreads; ++t)
        producers.emplace_back ([&]
                                {
            for (int i = 0; i < perThread; ++i)
                app->sendMessage (&target, noteOn (60), MidiRouter::input); });

    for (auto& p : producers)
        p.join();

    app->runOneCycleAt (now);

    EXPECT_EQ (recording.size(), (size_t) (numThreads * perThread));
    EXPECT_EQ (app->overflows.load(), 0);
}

using MidiRouterWheel = RouterTest;

TEST_F (MidiRouterWheel, DelayedMessageOnRouterThreadGoesIntoRoundedUpBucket)
{
    auto& target = addConnector ("target");
    app->runOneCycleAt (now);
    cycleAfter (5.0);

    const auto p = app->getWheelPosition();
    ASSERT_EQ (p, 5);

    // The start hook runs on the router thread at the start of the cycle, so this send goes
    // straight into the wheel rather than through the ring. The 2.5 ms delay is rounded up to
    // bucket p + 3.
    app->startHook = [&]
    { app->sendMessage (&target, noteOn (60, 1, 2.5), MidiRouter::input); };
    app->runOneCycleAt (now); // same reading: credited 0 ms, the wheel stays
    app->startHook = nullptr;

    EXPECT_EQ (MidiRouterTestHooks::getBucketSize (*app, p + 3), 1);
    EXPECT_EQ (MidiRouterTestHooks::getBucketMessage (*app, p + 3, 0).delayMs, 2.5) << "keeps its delay until delivery";
    // A message in a wheel bucket counts as pending until its bucket is delivered.
    EXPECT_EQ (app->getNumPendingDelayed(), 1);

    // Bucket p + 3 is due once the wheel passes it: after 3 ms it is the current position,
    // one more millisecond delivers it.
    cycleAfter (3.0);
    EXPECT_EQ (recording.size(), 0u);
    cycleAfter (1.0);

    ASSERT_EQ (recording.size(), 2u);
    // The delay is cleared to 0 when the wheel delivers the message.
    EXPECT_EQ (recording.get()[0].message.delayMs, 0.0);
    EXPECT_EQ (app->getNumPendingDelayed(), 0);
}

TEST_F (MidiRouterWheel, RingDrainSubtractsTheCycleTimeFromTheDelay)
{
    struct Case
    {
        double delayMs;
        bool deliveredAtOnce;
        double remainingMs;
        int bucketOffset;
    };

    // The drain subtracts the 0.75 ms elapsed since the last cycle. 0.5 leaves -0.25 and 0.7
    // leaves -0.05, both due at once; 1.5 leaves 0.75, rounded up to one bucket past the position;
    // 3.2 leaves 2.45, rounded up to three.
    const Case cases[] = { { 0.5, true, -0.25, 0 }, { 1.5, false, 0.75, 1 }, { 0.7, true, -0.05, 0 }, { 3.2, false, 2.45, 3 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.delayMs);
        TearDown();
        SetUp();
        auto& target = addConnector ("target");
        target.consumeInput = true;

        app->runOneCycleAt (now);
        sendFromOtherThread (*app, &target, noteOn (60, 1, c.delayMs));
        cycleAfter (0.75); // credited 1 ms: the wheel moves to 1 before the drain

        // Elapsed keeps the raw reading of 0.75, not the whole millisecond credited.
        EXPECT_NEAR (app->getClock().getElapsedMs(), 0.75, 1e-9);

        if (c.deliveredAtOnce)
        {
            ASSERT_EQ (recording.size(), 1u);
            EXPECT_NEAR (recording.get()[0].message.delayMs, c.remainingMs, 1e-9);
            continue;
        }

        EXPECT_EQ (recording.size(), 0u);
        const auto bucket = app->getWheelPosition() + c.bucketOffset;
        ASSERT_EQ (MidiRouterTestHooks::getBucketSize (*app, bucket), 1);
        EXPECT_NEAR (MidiRouterTestHooks::getBucketMessage (*app, bucket, 0).delayMs, c.remainingMs, 1e-9);
    }
}

TEST_F (MidiRouterWheel, OneBucketDeliversLatestFirstAndThreeCreditedMsDeliverThreeBucketsInOrder)
{
    auto& target = addConnector ("target");
    target.consumeInput = true;

    const auto tagged = [] (juce::uint32 tag, double delay)
    {
        auto m = noteOn (60, 1, delay);
        m.carriedValue = tag;
        return m;
    };

    // All four sends happen while the wheel stands at 0: tags 1 and 2 go to bucket 1, tag 3 to
    // bucket 2 and tag 4 to bucket 3.
    app->startHook = [&]
    {
        app->sendMessage (&target, tagged (1, 1.0), MidiRouter::input);
        app->sendMessage (&target, tagged (2, 1.0), MidiRouter::input);
        app->sendMessage (&target, tagged (3, 2.0), MidiRouter::input);
        app->sendMessage (&target, tagged (4, 3.0), MidiRouter::input);
    };
    app->runOneCycleAt (now);
    app->startHook = nullptr;

    EXPECT_EQ (app->getNumPendingDelayed(), 4);

    cycleAfter (1.0); // delivers bucket 0 (empty); the wheel stands at 1
    EXPECT_EQ (recording.size(), 0u);
    cycleAfter (3.0); // delivers buckets 1, 2 and 3

    juce::Array<juce::uint32> order;

    for (auto& r : recording.get())
        order.add (r.message.carriedValue);

    // Inside bucket 1 the later send, tag 2, comes out first; across buckets the order follows the
    // wheel.
    EXPECT_EQ (order, juce::Array<juce::uint32> ({ 2u, 1u, 3u, 4u }));
    EXPECT_EQ (app->getNumPendingDelayed(), 0);
}

TEST_F (MidiRouterWheel, DelaysOfAWholeLapOrMoreWrapAndHugeDelaysAreClamped)
{
    struct Case
    {
        double delayMs;
        int expectedOffset;
    };

    // The offset is masked with indexMask, so a delay of exactly 32768 ms lands on the current
    // bucket again and 32769 one past it. 40000.5 is rounded up to 40001 before masking. Infinity
    // and 1e300 are clamped to the largest int before masking.
    const Case cases[] = {
        { 32768.0, 0 },
        { 32769.0, 1 },
        { 40000.5, (40001 & MidiRouter::indexMask) },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max() & MidiRouter::indexMask },
        { 1.0e300, std::numeric_limits<int>::max() & MidiRouter::indexMask },
    };

    auto& target = addConnector ("target");
    app->runOneCycleAt (now);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.delayMs);
        const auto p = app->getWheelPosition();
        // Comparing sizes before and after, rather than expecting 1, lets all the cases share one
        // router even when two of them land in the same bucket.
        const auto before = MidiRouterTestHooks::getBucketSize (*app, p + c.expectedOffset);

        app->startHook = [&]
        { app->sendMessage (&target, noteOn (60, 1, c.delayMs), MidiRouter::input); };
        app->runOneCycleAt (now);
        app->startHook = nullptr;

        EXPECT_EQ (MidiRouterTestHooks::getBucketSize (*app, p + c.expectedOffset), before + 1);
    }
}

TEST_F (MidiRouterWheel, DelayThatIsNotANumberIsDroppedInTheRing)
{
    auto& target = addConnector ("target");
    app->runOneCycleAt (now);

    // A delay that is not a number can be neither delivered nor bucketed; the ring drain discards
    // the message, so nothing is delivered, pending or still waiting.
    sendFromOtherThread (*app, &target, noteOn (60, 1, std::numeric_limits<double>::quiet_NaN()));
    cycleAfter (1.0);

    EXPECT_EQ (recording.size(), 0u);
    EXPECT_EQ (app->getNumPendingDelayed(), 0);
    EXPECT_FALSE (app->isMessageWaitingInRing());
}

TEST_F (MidiRouterWheel, BucketOutgrowingItsRoomKeepsEveryMessage)
{
    auto& target = addConnector ("target");
    target.consumeInput = true;
    // 100 more messages than a bucket has room for, all for bucket 1, so the bucket must grow
    // without losing any.
    constexpr int count = MidiRouter::roomPerBucket + 100;

    app->startHook = [&]
    {
        for (int i = 0; i < count; ++i)
        {
            auto m = noteOn (60, 1, 1.0);
            m.carriedValue = (juce::uint32) i;
            app->sendMessage (&target, m, MidiRouter::input);
        }
    };
    app->runOneCycleAt (now);
    app->startHook = nullptr;

    // The first 1 ms cycle delivers bucket 0 and leaves the wheel at 1; the second delivers bucket
    // 1.
    cycleAfter (1.0);
    cycleAfter (1.0);

    const auto records = recording.get();
    ASSERT_EQ (records.size(), (size_t) count);
    // Latest first within the bucket: the last send, count - 1, arrives first and the first send
    // arrives last.
    EXPECT_EQ (records.front().message.carriedValue, (juce::uint32) count - 1);
    EXPECT_EQ (records.back().message.carriedValue, 0u);
    // After delivery bucket 1 is empty again, even though it had to grow.
    EXPECT_EQ (MidiRouterTestHooks::getBucketSize (*app, 1), 0);
}

using MidiRouterAddressing = RouterTest;

TEST_F (MidiRouterAddressing, AddressFallbacksAndDrops)
{
    struct Case
    {
        const char* name;
        QuorvaneAddress destination;
        bool fallback;
        std::vector<QuorvaneAddress> registered;
        QuorvaneAddress expectedReceiver; // (0,0,0,0) with nothing registered there: dropped
        bool delivered;
    };

    const QuorvaneAddress none{};
    // For an address in application 127 the cases give the fallback order: the exact address, then
    // (127, group, 0, 0), then Local. Clearing the fallback flag leaves only the exact match.
    // Another application id, or the empty address, is never delivered, even with Local
    // registered.
    const Case cases[] = {
        { "exact", { 127, 5, 3, 2 }, true, { { 127, 5, 3, 2 }, { 127, 5, 0, 0 } }, { 127, 5, 3, 2 }, true },
        { "group fallback", { 127, 5, 3, 2 }, true, { { 127, 5, 0, 0 }, QuorvaneAddressBook::Local }, { 127, 5, 0, 0 }, true },
        { "local fallback", { 127, 5, 3, 2 }, true, { QuorvaneAddressBook::Local }, QuorvaneAddressBook::Local, true },
        { "fallback cleared", { 127, 5, 3, 2 }, false, { { 127, 5, 0, 0 } }, none, false },
        { "nothing registered", { 127, 5, 3, 2 }, true, { { 127, 6, 0, 0 } }, none, false },
        { "other application", { 12, 5, 0, 0 }, true, { { 12, 5, 0, 0 }, QuorvaneAddressBook::Local }, none, false },
        { "no address", none, true, { QuorvaneAddressBook::Local }, none, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        SetUp();

        for (auto& address : c.registered)
            addConnector (juce::String::toHexString ((int) addressKey (address)), address);

        onRouterThread ([&]
                        { app->send (addressed (c.destination, c.fallback), nullptr, MidiRouter::input); });

        if (!c.delivered)
        {
            // A dropped message must not reach any connector, the registered fallbacks included.
            EXPECT_EQ (recording.size(), 0u);
            continue;
        }

        const auto records = recording.get();
        ASSERT_FALSE (records.empty());
        EXPECT_EQ (records[0].connector, juce::String::toHexString ((int) addressKey (c.expectedReceiver)));
        EXPECT_TRUE (records[0].message.destinationAddress.isNull()) << "cleared on delivery by address";
    }
}

TEST_F (MidiRouterAddressing, AddressZeroIsNeverRoutable)
{
    // A connector built at (0, 0, 0, 0) is not registered; and even a map entry under key 0
    // would not receive, because the AppId of the empty address is not 127.
    auto& unaddressed = addConnector ("zero");
    app->registerConnector ({}, &unaddressed);

    onRouterThread ([&]
                    { app->send (addressed ({}, true), nullptr, MidiRouter::input); });
    // Nothing arrives, though a connector is registered under the empty address and the fallback
    // is on.
    EXPECT_EQ (recording.size(), 0u);
    app->unregisterConnector ({}, &unaddressed);
}

TEST_F (MidiRouterAddressing, AnEntryUnderKeyZeroIsTheLastFallback)
{
    // Connectors never register at (0, 0, 0, 0) themselves, but an entry there is the
    // fallback tried after (127, Group, 0, 0) and Local.
    auto& lastResort = addConnector ("zero");
    app->registerConnector ({}, &lastResort);

    struct Case
    {
        const char* name;
        bool fallback;
        std::vector<QuorvaneAddress> alsoRegistered;
        juce::String expectedReceiver; // empty: dropped
    };

    const Case cases[] = {
        { "only key zero", true, {}, "zero" },
        { "fallback cleared", false, {}, {} },
        { "local wins over key zero", true, { QuorvaneAddressBook::Local }, "local" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::unique_ptr<RecordingConnector>> others;

        for (auto& address : c.alsoRegistered)
        {
            // The name "local" lets the record tell this connector apart from the one under key
            // zero.
            others.push_back (std::make_unique<RecordingConnector> (*app, recording, "local", address));
            // The send below has to find this connector registered, so the case waits for that
            // first.
            waitUntilRegistered (address, others.back().get());
        }

        // Only this case's send is checked; the key-zero connector stays registered through all
        // the cases.
        recording.clear();
        onRouterThread ([&]
                        { app->send (addressed ({ 127, 5, 3, 2 }, c.fallback), nullptr, MidiRouter::input); });

        const auto records = recording.get();

        if (c.expectedReceiver.isEmpty())
        {
            EXPECT_TRUE (records.empty());
            continue;
        }

        ASSERT_FALSE (records.empty());
        EXPECT_EQ (records[0].connector, c.expectedReceiver);
    }

    app->unregisterConnector ({}, &lastResort);
}

TEST_F (MidiRouterAddressing, TypeChoosesInputOutputOrNothing)
{
    struct Case
    {
        MidiRouter::TypeOfDestination type;
        juce::StringArray steps;
    };

    // Input runs the connector's input stage and then its output stage, output runs only the
    // output stage, and drop runs neither. An unknown value such as 7 behaves like input.
    const Case cases[] = { { MidiRouter::input, { "target:in", "target:out" } },
                           { MidiRouter::output, { "target:out" } },
                           { MidiRouter::drop, {} },
                           { (MidiRouter::TypeOfDestination) 7, { "target:in", "target:out" } } };

    auto& target = addConnector ("target");

    for (auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        recording.clear();
        onRouterThread ([&]
                        { app->send (noteOn (60), &target, c.type); });
        EXPECT_EQ (recording.getSteps(), c.steps);
    }
}
