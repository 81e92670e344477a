// The release of what the router holds for connectors being built, with the router's own thread
// running: it never stops the rest of the router, each connector's backlog is its own, a structure
// change waits for one chain at most, and a connector built during a stream soon takes its flow as
// if it had always been whole.

#include "RoutingTestFixture.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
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

private:
    const std::chrono::microseconds chainTime;
    juce::SpinLock lock;
    std::vector<juce::int32> numbers;
};

QuorvaneMessage numbered (QuorvaneAddress address, juce::int32 number)
{
    auto m = addressed (address, false);
    m.voiceMask = number;
    return m;
}

/** Waits, bounded, until the condition holds; true when it did. */
bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto giveUpAt = Clock::now() + limit;

    while (!condition())
    {
        if (Clock::now() > giveUpAt)
            return false;

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    return true;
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
    constexpr juce::int32 zHeld = 5000, xHeld = 10;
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
// under way, not for a run of them: while each change waits, at most that one chain (and one that
// began as the change came) runs.
TEST_F (HeldRelease, AStructureChangeWaitsForTheChainUnderWayAlone)
{
    const QuorvaneAddress address{ 127, 22, 0, 1 };
    constexpr juce::int32 numHeld = 400;
    PacedConnector releasing (*app, address, 1000);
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
        const auto before = releasing.received.load();
        change();
        const auto after = releasing.received.load();
        EXPECT_LE (after - before, name == std::string ("a move") ? 4 : 2) << "chains the change waited for";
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
