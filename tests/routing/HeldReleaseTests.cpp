// The release of what the router holds for connectors being built, with the router's own thread
// running: it never stops the rest of the router, each connector's backlog is its own, a structure
// change waits for one chain at most, and a connector built during a stream soon takes its flow as
// if it had always been whole.

#include "RoutingTestFixture.h"
#include "StressWatchdog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace routingtest;
using Quorvane::ConnectorLock;
using Quorvane::MidiConnector;
using Quorvane::MidiRouter;

namespace
{
using Clock = std::chrono::steady_clock;

/** Spends chainUs in each chain, as an effect would, and keeps the numbers (carried in
    voiceMask) of what reaches its input, in order. */
class PacedConnector : public MidiConnector
{
public:
    PacedConnector (Quorvane::QuorvaneApp& app, QuorvaneAddress address, int chainUs = 0)
        : MidiConnector (app, address), chainTime (std::chrono::microseconds (chainUs)) {}

    ~PacedConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& m) override
    {
        if (getConnectorLock().getNumStructureWaiters() > 0)
            ++begunWhileAChangeWaited;

        const auto until = Clock::now() + chainTime;

        while (Clock::now() < until)
        {
        }

        {
            const juce::SpinLock::ScopedLockType sl (lock);
            numbers.push_back (m.voiceMask);
        }

        ++received;
        return true;
    }

    /** Whether the numbers came in rising order, each sender here sending 0, 1, 2 ... */
    bool cameInOrder() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return std::is_sorted (numbers.begin(), numbers.end()) && std::adjacent_find (numbers.begin(), numbers.end()) == numbers.end();
    }

    std::vector<juce::int32> getNumbers() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return numbers;
    }

    void withdraw() { withdrawFromRouter(); }

    std::atomic<int> received{ 0 };
    std::atomic<int> begunWhileAChangeWaited{ 0 };

private:
    const std::chrono::microseconds chainTime;
    juce::SpinLock lock;
    std::vector<juce::int32> numbers;
};

/** A connector whose chains take a couple of milliseconds (it sleeps in them, as a chain waiting
    on a device would): far slower than a sender at full speed. */
class SlowConnector : public PacedConnector
{
public:
    using PacedConnector::PacedConnector;

    bool processInput (QuorvaneMessage& m) override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        return PacedConnector::processInput (m);
    }
};

QuorvaneMessage numbered (QuorvaneAddress address, juce::int32 number)
{
    auto m = addressed (address, false);
    m.voiceMask = number;
    return m;
}

/** Routes 0 .. count - 1 to the address from a MIDI thread of its own. */
void routeFromAnotherThread (MidiRouter& router, QuorvaneAddress address, juce::int32 count)
{
    std::thread ([&]
                 {
        for (juce::int32 i = 0; i < count; ++i)
            router.send (numbered (address, i), nullptr, MidiRouter::input); })
        .join();
}

/** Through the ring, from a thread that is not the router's. */
void postFromAnotherThread (MidiRouter& router, QuorvaneAddress address, juce::int32 number)
{
    std::thread ([&]
                 { router.sendMessage (nullptr, numbered (address, number), MidiRouter::input); })
        .join();
}

class HeldRelease : public RouterTest
{
protected:
    void TearDown() override
    {
        if (app != nullptr)
            app->stopRouterThread (-1);

        RouterTest::TearDown();
    }

    /** Lets the message loop run the building tasks posted so far. */
    void letTheBuildingTasksRun (const MidiConnector& connector)
    {
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return !app->isBeingBuilt (&connector); },
                                                        5000));
    }
};
} // namespace

// A MIDI thread streams to an address as fast as it can; the connector there is built 50 ms into
// the stream, while its chains take 20 µs each. What was held for it is gone within the bound while
// the stream goes on, a message through the ring to another connector arrives meanwhile, and once
// the held ones are gone nothing more is lost, as for a connector that had been whole all along.
TEST_F (HeldRelease, AConnectorBuiltDuringAStreamDrainsItsHeldMessagesWhileTheRingIsServed)
{
    const QuorvaneAddress streamed{ 127, 20, 0, 1 }, other{ 127, 20, 0, 2 };
    PacedConnector elsewhere (*app, other);
    waitUntilRegistered (other, &elsewhere);
    ASSERT_TRUE (app->startRouterThread());

    std::atomic<bool> stop{ false };
    std::thread sender ([&]
                        {
        const auto giveUpAt = Clock::now() + std::chrono::seconds (15);

        for (juce::int32 i = 0; !stop.load() && Clock::now() < giveUpAt; ++i)
            app->send (numbered (streamed, i), nullptr, MidiRouter::input); });

    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    auto fresh = std::make_unique<PacedConnector> (*app, streamed, 20);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    letTheBuildingTasksRun (*fresh);

    postFromAnotherThread (*app, other, 1);
    EXPECT_TRUE (waitUntil ([&]
                            { return elsewhere.received.load() == 1; },
                            std::chrono::seconds (5)))
        << "the ring was not served while the held messages were released";

    EXPECT_TRUE (waitUntil ([&]
                            { return !app->hasHeldMessages(); },
                            std::chrono::seconds (8)))
        << "the held messages were not gone while the stream went on";

    const auto lostOnceGone = app->overflows.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (app->overflows.load(), lostOnceGone) << "lost once the held messages were gone";
    EXPECT_GT (fresh->received.load(), 0);

    stop = true;
    sender.join();
    EXPECT_TRUE (fresh->cameInOrder());
}

// A MIDI thread streams at full speed to a connector being built, whose chains take 2 ms: its hold
// fills up (a minute of chains). What is still held two seconds after the build is dropped, each
// message counted lost: the held messages are gone well within the bound, every message is
// delivered once or counted once, in the order sent, and from then on what the sender routes is
// delivered as to a connector that had been whole all along.
TEST_F (HeldRelease, WhatIsStillHeldSoonAfterTheBuildIsDroppedAndTheFlowIsWholeAgain)
{
    const QuorvaneAddress streamed{ 127, 22, 0, 1 };
    Quorvane::MidiRouterTestHooks::setHeldDrainMs (*app, MidiRouter::maxHeldDrainMs);
    ASSERT_TRUE (app->startRouterThread());
    auto fresh = std::make_unique<SlowConnector> (*app, streamed);

    std::atomic<bool> stop{ false };
    std::atomic<juce::int32> numSent{ 0 };
    std::thread sender ([&]
                        {
        const auto giveUpAt = Clock::now() + std::chrono::seconds (30);
        juce::int32 i = 0;

        for (; !stop.load() && Clock::now() < giveUpAt; ++i)
            app->send (numbered (streamed, i), nullptr, MidiRouter::input);

        numSent = i; });

    EXPECT_TRUE (waitUntil ([&]
                            { return app->overflows.load() > 0; },
                            std::chrono::seconds (10)))
        << "the stream did not fill the hold";
    letTheBuildingTasksRun (*fresh);

    EXPECT_TRUE (waitUntil ([&]
                            { return !app->hasHeldMessages(); },
                            std::chrono::seconds (8)))
        << "the held messages were not gone soon after the build";

    // The drop is reported just after the held messages are gone: a loss from then on shows as a
    // gap among what was delivered since, and in the counts at the end.
    const auto receivedOnceGone = (size_t) fresh->received.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    stop = true;
    sender.join();
    EXPECT_FALSE (app->hasHeldMessages());
    EXPECT_EQ (fresh->received.load() + app->overflows.load(), numSent.load());
    EXPECT_TRUE (fresh->cameInOrder());

    const auto numbers = fresh->getNumbers();
    ASSERT_GT (numbers.size(), receivedOnceGone) << "nothing delivered once the held messages were gone";

    for (auto i = receivedOnceGone + 1; i < numbers.size(); ++i)
        ASSERT_EQ (numbers[i], numbers[i - 1] + 1) << "lost once the held messages were gone";

    EXPECT_EQ (numbers.back(), numSent.load() - 1) << "the last message sent was not delivered";
}

// Another connector's backlog delays nobody: X gets its own held messages while Z's long release is
// still under way, whether X was built before that release began (its messages came after Z's) or
// during it.
TEST_F (HeldRelease, ABacklogOfOneConnectorDelaysNoOther)
{
    struct Case
    {
        const char* name;
        bool builtDuringTheRelease;
    };

    const Case cases[] = {
        { "built before the backlog's release began", false },
        { "built while the backlog is released", true },
    };

    const QuorvaneAddress zAddress{ 127, 21, 0, 1 }, xAddress{ 127, 21, 0, 2 };
    constexpr juce::int32 zHeld = 10000, xHeld = 10;
    ASSERT_TRUE (app->startRouterThread());

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PacedConnector z (*app, zAddress, 200);
        routeFromAnotherThread (*app, zAddress, zHeld);
        std::unique_ptr<PacedConnector> x;

        const auto buildX = [&]
        {
            x = std::make_unique<PacedConnector> (*app, xAddress);
            routeFromAnotherThread (*app, xAddress, xHeld);
        };

        if (!c.builtDuringTheRelease)
            buildX();

        letTheBuildingTasksRun (z);

        if (c.builtDuringTheRelease)
        {
            ASSERT_TRUE (waitUntil ([&]
                                    { return z.received.load() > 0; },
                                    std::chrono::seconds (5)));
            buildX();
        }

        letTheBuildingTasksRun (*x);
        auto zReceivedMeanwhile = zHeld;
        EXPECT_TRUE (waitUntil ([&]
                                {
            zReceivedMeanwhile = z.received.load();
            return x->received.load() == xHeld; },
                                std::chrono::seconds (10)));
        EXPECT_LT (zReceivedMeanwhile, zHeld) << "X got its messages only once Z's backlog was gone";
        EXPECT_TRUE (x->cameInOrder());

        EXPECT_TRUE (waitUntil ([&]
                                { return z.received.load() == zHeld; },
                                std::chrono::seconds (20)));
        EXPECT_FALSE (app->hasHeldMessages());
        EXPECT_TRUE (z.cameInOrder());
        EXPECT_EQ (app->overflows.load(), 0);
    }
}

// A change of the tree around a connector whose held messages are being released waits for the chain
// under way, not for a run of them: no further chain begins while a change waits (one may begin as
// the change comes).
TEST_F (HeldRelease, AStructureChangeWaitsForTheChainUnderWayAlone)
{
    const QuorvaneAddress address{ 127, 22, 0, 1 };
    constexpr juce::int32 numHeld = 10000;
    PacedConnector releasing (*app, address, 50); // many chains to a slice: only the waiting change stops a run
    PacedConnector child (*app, {}), otherParent (*app, {});
    routeFromAnotherThread (*app, address, numHeld);
    ASSERT_TRUE (app->startRouterThread());
    letTheBuildingTasksRun (releasing);

    ASSERT_TRUE (waitUntil ([&]
                            { return releasing.received.load() > 0; },
                            std::chrono::seconds (5)));

    const std::pair<const char*, std::function<void()>> changes[] = {
        { "addChild", [&]
          { releasing.addChild (&child, false); } },
        { "removeChild", [&]
          { releasing.removeChild (&child); } },
        { "a move", [&]
          {
              releasing.addChild (&child, false);
              otherParent.addChild (&child, false);
          } },
    };

    for (auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        const auto before = releasing.begunWhileAChangeWaited.load();
        change();
        const auto begun = releasing.begunWhileAChangeWaited.load() - before;
        EXPECT_LE (begun, name == std::string ("a move") ? 2 : 1) << "chains begun while the change waited";
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_TRUE (waitUntil ([&]
                            { return releasing.received.load() == numHeld; },
                            std::chrono::seconds (20)));
    EXPECT_TRUE (releasing.cameInOrder());
    otherParent.removeChild (&child);
}

// A connector whose lock its program holds in structure mode while its held messages are due is
// passed over: the router serves the ring meanwhile, sleeps between its cycles instead of spinning,
// and releases the held messages once the lock is free.
TEST_F (HeldRelease, AConnectorLockedForAChangeIsPassedOverAndTheRouterSleeps)
{
    const QuorvaneAddress lockedAddress{ 127, 23, 0, 1 }, other{ 127, 23, 0, 2 };
    constexpr juce::int32 numHeld = 100;
    PacedConnector elsewhere (*app, other);
    waitUntilRegistered (other, &elsewhere);

    std::atomic<int> cycles{ 0 };
    app->startHook = [&]
    { ++cycles; };

    PacedConnector locked (*app, lockedAddress);
    routeFromAnotherThread (*app, lockedAddress, numHeld);

    {
        const ConnectorLock::ScopedEnter change (locked.getConnectorLock(), ConnectorLock::structureMode);
        ASSERT_TRUE (app->startRouterThread());
        letTheBuildingTasksRun (locked);

        postFromAnotherThread (*app, other, 1);
        EXPECT_TRUE (waitUntil ([&]
                                { return elsewhere.received.load() == 1; },
                                std::chrono::seconds (5)))
            << "the ring was not served while a connector with held messages was locked";

        const auto start = Clock::now();
        const auto cyclesBefore = cycles.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const auto elapsedMs = (int) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
        EXPECT_LE (cycles.load() - cyclesBefore, 2 * elapsedMs + 50) << "the router spun instead of sleeping between its cycles";
        EXPECT_EQ (locked.received.load(), 0);
    }

    EXPECT_TRUE (waitUntil ([&]
                            { return locked.received.load() == numHeld; },
                            std::chrono::seconds (10)));
    EXPECT_TRUE (locked.cameInOrder());
    ASSERT_TRUE (app->stopRouterThread (-1));
    app->startHook = nullptr;
}

// The release takes held messages under the router's address lock and runs each chain outside it,
// inside the chain's own entry into the connector's lock. What may happen while a taken
// message waits for its chain, held open here at the tenth: the connector is withdrawn on the
// releasing thread (as a listener would) or deleted on the message thread, and the taken one and
// the rest are each reported lost, none delivered; a structure change comes, and gets in once the
// taken one's chain is over, before any further one; a sender on a thread of its own routes to the
// connector, and its message comes after all the held ones.
TEST_F (HeldRelease, WhatHappensWhileATakenHeldMessageWaitsForItsChain)
{
    enum class Meanwhile
    {
        withdrawnOnTheReleasingThread,
        deletedOnTheMessageThread,
        aStructureChangeComes,
        aSenderRoutesToIt
    };

    struct Case
    {
        const char* name;
        Meanwhile meanwhile;
    };

    const Case cases[] = {
        { "withdrawn on the releasing thread", Meanwhile::withdrawnOnTheReleasingThread },
        { "deleted on the message thread", Meanwhile::deletedOnTheMessageThread },
        { "a structure change comes", Meanwhile::aStructureChangeComes },
        { "a sender on its own thread routes to it", Meanwhile::aSenderRoutesToIt },
    };

    const QuorvaneAddress address{ 127, 24, 0, 1 };
    constexpr juce::int32 numHeld = 100, heldOpenAt = 10, fromTheSender = 1000000;
    ASSERT_TRUE (app->startRouterThread());

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        app->overflows = 0;
        auto connector = std::make_unique<PacedConnector> (*app, address);
        auto* releasing = connector.get();
        PacedConnector child (*app, {});
        routeFromAnotherThread (*app, address, numHeld);

        std::atomic<int> taken{ 0 };
        std::atomic<bool> gapIsOpen{ false }, waitedInTime{ true };
        std::thread sender;

        const auto holdTheGap = [&]
        {
            gapIsOpen = true;

            switch (c.meanwhile)
            {
                case Meanwhile::withdrawnOnTheReleasingThread:
                    releasing->withdraw();
                    break;
                case Meanwhile::deletedOnTheMessageThread:
                    waitedInTime = waitUntil ([&]
                                              { return app->getRegisteredConnector (address) == nullptr; },
                                              std::chrono::seconds (5));
                    break;
                case Meanwhile::aStructureChangeComes:
                    waitedInTime = waitUntil ([&]
                                              { return releasing->getConnectorLock().getNumStructureWaiters() > 0; },
                                              std::chrono::seconds (5));
                    break;
                case Meanwhile::aSenderRoutesToIt:
                    sender = std::thread ([&]
                                          { app->send (numbered (address, fromTheSender), nullptr, MidiRouter::input); });
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    break;
            }
        };

        const Quorvane::MidiRouterTestHooks::ScopedHeldMessageTakenHook hook (*app, [&]
                                                                              {
            if (++taken == heldOpenAt)
                holdTheGap(); });

        letTheBuildingTasksRun (*releasing);
        ASSERT_TRUE (waitUntil ([&]
                                { return gapIsOpen.load(); },
                                std::chrono::seconds (5)));

        const auto deliveredBefore = heldOpenAt - 1;

        switch (c.meanwhile)
        {
            case Meanwhile::withdrawnOnTheReleasingThread:
            case Meanwhile::deletedOnTheMessageThread:
            {
                if (c.meanwhile == Meanwhile::deletedOnTheMessageThread)
                    connector.reset();

                EXPECT_TRUE (waitUntil ([&]
                                        { return app->overflows.load() == numHeld - deliveredBefore; },
                                        std::chrono::seconds (5)));

                if (connector != nullptr)
                {
                    EXPECT_EQ (connector->received.load(), deliveredBefore);
                }

                break;
            }
            case Meanwhile::aStructureChangeComes:
            {
                releasing->addChild (&child, false);
                EXPECT_EQ (releasing->received.load(), heldOpenAt) << "chains run while the change waited";
                releasing->removeChild (&child);
                EXPECT_TRUE (waitUntil ([&]
                                        { return releasing->received.load() == numHeld; },
                                        std::chrono::seconds (5)));
                EXPECT_TRUE (releasing->cameInOrder());
                break;
            }
            case Meanwhile::aSenderRoutesToIt:
            {
                EXPECT_TRUE (waitUntil ([&]
                                        { return releasing->received.load() == numHeld + 1; },
                                        std::chrono::seconds (5)));
                sender.join();
                EXPECT_TRUE (releasing->cameInOrder());
                EXPECT_EQ (releasing->getNumbers().back(), fromTheSender);
                break;
            }
        }

        EXPECT_TRUE (waitedInTime.load());
        EXPECT_FALSE (app->hasHeldMessages());
        connector.reset();

        if (c.meanwhile != Meanwhile::withdrawnOnTheReleasingThread && c.meanwhile != Meanwhile::deletedOnTheMessageThread)
        {
            EXPECT_EQ (app->overflows.load(), 0);
        }
    }
}

namespace
{
/** Routes each message that came from a sender on by address to another connector, as an effect
    forwarding into another part of a program would; what was routed on is only counted. */
class ForwardingConnector : public MidiConnector
{
public:
    ForwardingConnector (Quorvane::QuorvaneApp& appToUse, QuorvaneAddress address, QuorvaneAddress onwardAddress)
        : MidiConnector (appToUse, address), app (appToUse), onward (onwardAddress) {}

    ~ForwardingConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& m) override
    {
        if (m.voiceMask < routedOn)
        {
            ++fromSenders;
            app.send (numbered (onward, m.voiceMask + routedOn), nullptr, MidiRouter::input);
        }
        else
        {
            ++fromTheOther;
        }

        return true;
    }

    static constexpr juce::int32 routedOn = 1 << 20;
    std::atomic<int> fromSenders{ 0 }, fromTheOther{ 0 };

private:
    Quorvane::QuorvaneApp& app;
    const QuorvaneAddress onward;
};
} // namespace

// Two MIDI threads each release the held messages in front of their own, one for A and one for B,
// while the chains of each route on to the other: a thread inside a release holds what it routes
// behind the other's held messages instead of waiting for the other's release, which may be waiting
// for its own. Everything arrives, each message once, and nothing is lost.
TEST_F (HeldRelease, SendersReleasingConnectorsThatRouteToEachOtherNeverWaitForEachOther)
{
    const StressWatchdog watchdog ("senders releasing connectors that route to each other", std::chrono::seconds (120));
    const QuorvaneAddress addressA{ 127, 25, 0, 1 }, addressB{ 127, 25, 0, 2 };
    constexpr juce::int32 numHeld = 2000, numLater = 2000, rounds = 5;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ForwardingConnector a (*app, addressA, addressB), b (*app, addressB, addressA);
        routeFromAnotherThread (*app, addressA, numHeld);
        routeFromAnotherThread (*app, addressB, numHeld);
        letTheBuildingTasksRun (a);
        letTheBuildingTasksRun (b);

        std::thread toA ([&]
                         {
            for (juce::int32 i = numHeld; i < numHeld + numLater; ++i)
                app->send (numbered (addressA, i), nullptr, MidiRouter::input); });
        std::thread toB ([&]
                         {
            for (juce::int32 i = numHeld; i < numHeld + numLater; ++i)
                app->send (numbered (addressB, i), nullptr, MidiRouter::input); });
        toA.join();
        toB.join();

        // What the senders' threads held behind the other's messages is the router's to release.
        cycleUntilNothingIsHeld();

        for (auto* c : { &a, &b })
        {
            EXPECT_EQ (c->fromSenders.load(), numHeld + numLater);
            EXPECT_EQ (c->fromTheOther.load(), numHeld + numLater);
        }

        EXPECT_EQ (app->overflows.load(), 0);
    }
}

namespace
{
/** A MIDI input's thread: it keeps its identity across the calls it is given, as a sender does. */
class MidiThread
{
public:
    MidiThread()
        : thread ([this]
                  { loop(); }) {}

    ~MidiThread()
    {
        post (nullptr);
        thread.join();
    }

    /** Runs the call on the thread and returns at once; done() says when it has returned. */
    void post (std::function<void()> call)
    {
        const std::lock_guard<std::mutex> g (lock);
        calls.push_back (std::move (call));
        ++numPosted;
        wake.notify_one();
    }

    bool done() const { return numDone.load() == numPosted.load(); }

    void runAndWait (std::function<void()> call)
    {
        post (std::move (call));
        EXPECT_TRUE (waitUntil ([this]
                                { return done(); },
                                std::chrono::seconds (10)));
    }

    juce::Thread::ThreadID getId() const { return id.load(); }

private:
    void loop()
    {
        id = juce::Thread::getCurrentThreadId();

        for (;;)
        {
            std::function<void()> call;

            {
                std::unique_lock<std::mutex> g (lock);
                wake.wait (g, [this]
                           { return !calls.empty(); });
                call = std::move (calls.front());
                calls.pop_front();
            }

            if (call == nullptr)
                return;

            call();
            ++numDone;
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> calls;
    std::atomic<int> numPosted{ 0 }, numDone{ 0 };
    std::atomic<juce::Thread::ThreadID> id{ nullptr };
    std::thread thread;
};

/** Keeps, for each chain, the number it carried (in voiceMask) and the thread it ran on. */
class ThreadRecordingConnector : public PacedConnector
{
public:
    using PacedConnector::PacedConnector;

    bool processInput (QuorvaneMessage& m) override
    {
        {
            const std::lock_guard<std::mutex> g (threadsLock);
            threads.push_back (juce::Thread::getCurrentThreadId());
        }

        return PacedConnector::processInput (m);
    }

    /** The numbers whose chains ran on the thread. */
    std::vector<juce::int32> numbersRunOn (juce::Thread::ThreadID thread) const
    {
        const auto all = getNumbers();
        const std::lock_guard<std::mutex> g (threadsLock);
        std::vector<juce::int32> result;

        for (size_t i = 0; i < threads.size() && i < all.size(); ++i)
            if (threads[i] == thread)
                result.push_back (all[i]);

        return result;
    }

private:
    mutable std::mutex threadsLock;
    std::vector<juce::Thread::ThreadID> threads;
};

QuorvaneMessage numberedMidi (QuorvaneAddress address, juce::int32 number, const juce::MidiMessage& midi)
{
    auto m = numbered (address, number);
    m.midi = midi;
    return m;
}
} // namespace

// Held messages of two MIDI threads, S1's first, wait for a connector that has just been built,
// while the router's thread is stopped. A send call runs at most its own chain and a bounded batch
// of its own sender's held messages: S2, whose held ones are behind S1's, runs none and returns;
// S1 runs a batch of its own (at most MidiRouter::maxOwnHeldPerSend) and none of S2's; and a sender
// that comes while another thread's release is held open in a chain does not wait for it. The router
// then releases the rest, and each sender's order holds.
TEST_F (HeldRelease, ASendCallRunsAtMostABatchOfItsOwnSendersHeldMessagesAndWaitsForNoOtherRelease)
{
    const QuorvaneAddress address{ 127, 26, 0, 1 };
    constexpr juce::int32 perSender = 100, firstOfS2 = 1000000;
    ThreadRecordingConnector connector (*app, address);
    MidiThread s1, s2, s3;

    s1.runAndWait ([&]
                   {
        for (juce::int32 i = 0; i < perSender; ++i)
            app->send (numbered (address, i), nullptr, MidiRouter::input); });
    s2.runAndWait ([&]
                   {
        for (juce::int32 i = 0; i < perSender; ++i)
            app->send (numbered (address, firstOfS2 + i), nullptr, MidiRouter::input); });
    letTheBuildingTasksRun (connector);

    s2.runAndWait ([&]
                   { app->send (numbered (address, firstOfS2 + perSender), nullptr, MidiRouter::input); });
    EXPECT_TRUE (connector.numbersRunOn (s2.getId()).empty()) << "S2 ran messages in front of its own that were S1's";

    // S1's batch is held open in its third chain while S3 routes to the connector.
    std::atomic<bool> s1IsInsideItsBatch{ false }, s3HasRouted{ false };
    std::atomic<int> numTaken{ 0 };

    {
        const Quorvane::MidiRouterTestHooks::ScopedHeldMessageTakenHook hook (*app, [&]
                                                                              {
            if (++numTaken == 3)
            {
                s1IsInsideItsBatch = true;
                waitUntil ([&] { return s3HasRouted.load(); }, std::chrono::seconds (10));
            } });

        s1.post ([&]
                 { app->send (numbered (address, perSender), nullptr, MidiRouter::input); });
        ASSERT_TRUE (waitUntil ([&]
                                { return s1IsInsideItsBatch.load(); },
                                std::chrono::seconds (10)));

        s3.post ([&]
                 {
            app->send (numbered (address, 2 * firstOfS2), nullptr, MidiRouter::input);
            s3HasRouted = true; });
        EXPECT_TRUE (waitUntil ([&]
                                { return s3.done(); },
                                std::chrono::seconds (5)))
            << "S3's send call waited for S1's release";
        s3HasRouted = true;
        EXPECT_TRUE (waitUntil ([&]
                                { return s1.done(); },
                                std::chrono::seconds (10)));
    }

    const auto ranOnS1 = connector.numbersRunOn (s1.getId());
    EXPECT_LE (ranOnS1.size(), (size_t) MidiRouter::maxOwnHeldPerSend) << "S1's call ran more than a batch of held messages";
    EXPECT_FALSE (ranOnS1.empty()) << "S1 ran none of its own held messages";
    EXPECT_TRUE (std::all_of (ranOnS1.begin(), ranOnS1.end(), [] (auto n)
                              { return n < firstOfS2; }))
        << "S1 ran another sender's messages";
    EXPECT_TRUE (connector.numbersRunOn (s3.getId()).empty());

    cycleUntilNothingIsHeld();
    EXPECT_EQ (connector.received.load(), 2 * perSender + 3);
    const auto numbers = connector.getNumbers();

    for (auto first : { 0, firstOfS2, 2 * firstOfS2 })
    {
        std::vector<juce::int32> ofSender;
        std::copy_if (numbers.begin(), numbers.end(), std::back_inserter (ofSender), [first] (auto n)
                      { return n >= first && n < first + firstOfS2; });
        EXPECT_TRUE (std::is_sorted (ofSender.begin(), ofSender.end())) << "the messages of the sender from " << first << " came out of order";
    }

    EXPECT_EQ (app->overflows.load(), 0);
}

// A listener of a connector may wait for the message thread while that thread adds a child to the
// connector: also when its chain releases a held message. A MIDI thread's held messages wait for a
// connector just built; its next message releases them on its own thread, and the first released
// chain's listener waits for the message thread, which is adding a child meanwhile.
TEST_F (HeldRelease, AListenerOfAReleasedHeldMessageMayWaitForTheMessageThreadAddingAChild)
{
    const QuorvaneAddress address{ 127, 27, 0, 1 };
    constexpr juce::int32 numHeld = 5;
    PacedConnector connector (*app, address), child (*app, {});
    MidiThread sender;

    std::atomic<bool> listenerWaits{ false }, answered{ false }, answeredInTime{ false };

    struct WaitingListener : public MidiConnector::Listener
    {
        std::function<void()> onInput;
        void midiInputCallback (MidiConnector*, QuorvaneMessage&) override { onInput(); }
        void midiOutputCallback (QuorvaneMessage&) override {}
    } listener;

    listener.onInput = [&]
    {
        if (listenerWaits.exchange (true))
            return;

        juce::MessageManager::callAsync ([&]
                                         { answered = true; });
        answeredInTime = waitUntil ([&]
                                    { return answered.load(); },
                                    std::chrono::seconds (5));
    };

    connector.addListener (&listener);
    sender.runAndWait ([&]
                       {
        for (juce::int32 i = 0; i < numHeld; ++i)
            app->send (numbered (address, i), nullptr, MidiRouter::input); });
    letTheBuildingTasksRun (connector);

    sender.post ([&]
                 { app->send (numbered (address, numHeld), nullptr, MidiRouter::input); });
    ASSERT_TRUE (waitUntil ([&]
                            { return listenerWaits.load(); },
                            std::chrono::seconds (10)));

    connector.addChild (&child, false);
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return answered.load() && sender.done(); },
                                                    10000));
    EXPECT_TRUE (answeredInTime.load()) << "the message thread could not answer while it added the child";

    cycleUntilNothingIsHeld();
    EXPECT_EQ (connector.received.load(), numHeld + 1);
    EXPECT_TRUE (connector.cameInOrder());
    connector.removeChild (&child);
    connector.removeListener (&listener);
}

// What the router drops never leaves a note sounding or the pedal down at a connector that had their
// start, and processor changes are allowed again once the flow is whole. Dropped at the drain
// deadline: a legato line under the pedal is held for a connector being built, part of it is
// released, and the deadline passes. Dropped beyond the cap: a note and the pedal begin, a full hold
// of other messages follows, then their ends; a start beyond the cap is lost.
TEST_F (HeldRelease, WhatTheRouterDropsLeavesNoNoteSoundingAndNoPedalDown)
{
    enum class Drop
    {
        atTheDeadline,
        beyondTheCap
    };

    struct Case
    {
        const char* name;
        Drop drop;
    };

    const Case cases[] = {
        { "at the drain deadline", Drop::atTheDeadline },
        { "beyond the cap", Drop::beyondTheCap },
    };

    const QuorvaneAddress address{ 127, 28, 0, 1 };
    const auto sustain = [] (bool down)
    { return juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0); };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        app->overflows = 0;
        Quorvane::MidiRouterTestHooks::setHeldDrainMs (*app, c.drop == Drop::atTheDeadline ? 200 : noDrainDeadlineMs);
        PacedConnector connector (*app, address, c.drop == Drop::atTheDeadline ? 100 : 0);
        app->mainProcessor = &connector;
        juce::int32 numSent = 0;

        const auto route = [&] (const juce::MidiMessage& midi)
        { app->send (numberedMidi (address, numSent++, midi), nullptr, MidiRouter::input); };

        std::thread ([&]
                     {
            route (sustain (true));

            if (c.drop == Drop::atTheDeadline)
            {
                for (int i = 0; i < 1000; ++i)
                {
                    route (juce::MidiMessage::noteOn (1, 48 + i % 24, (juce::uint8) 100));

                    if (i > 0)
                        route (juce::MidiMessage::noteOff (1, 48 + (i - 1) % 24));
                }

                route (juce::MidiMessage::noteOff (1, 48 + 999 % 24));
            }
            else
            {
                route (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

                while (numSent < MidiRouter::maxHeld)
                    route (juce::MidiMessage::controllerEvent (1, 1, 10));

                route (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100)); // beyond: lost
                route (juce::MidiMessage::noteOff (1, 60));
            }

            route (sustain (false)); })
            .join();

        letTheBuildingTasksRun (connector);

        if (c.drop == Drop::atTheDeadline)
        {
            cycleAfter (1.0);
            ASSERT_GT (connector.received.load(), 0);
            ASSERT_TRUE (app->hasHeldMessages());
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }

        cycleUntilNothingIsHeld();

        EXPECT_FALSE (connector.getInputMonitor().hasActiveNotes()) << "a note was left sounding";
        EXPECT_FALSE (connector.getInputMonitor().sustain.load()) << "the pedal was left down";
        EXPECT_GT (app->overflows.load(), 0);
        EXPECT_EQ (connector.received.load() + app->overflows.load(), numSent);
        EXPECT_TRUE (connector.cameInOrder());
        EXPECT_TRUE (app->areProcessorChangesAllowed());
        app->mainProcessor = nullptr;
    }
}
