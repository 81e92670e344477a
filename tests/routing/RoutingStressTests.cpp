// The routing core under concurrency: chains running on MIDI threads and on the router thread
// while the message thread changes connector trees, builds and destroys connectors at an
// address, withdraws connectors from a full ring, and a router under steady traffic; listeners
// that wait for the message thread, and a router that meets a structure change waiting behind a
// slow thread. Each stress loop runs under a watchdog, so a deadlock fails the run instead of
// hanging it; the sanitizer builds turn races and late calls into failures as well.

#include "MidiRouterTestHooks.h"
#include "RoutingTestFixture.h"
#include "StressWatchdog.h"

#include <array>
#include <chrono>
#include <thread>
#include <juce_events/juce_events.h>

using namespace routingtest;
using Quorvane::MidiConnector;
using Quorvane::MidiRouter;
using Quorvane::MidiRouterTestHooks;

namespace
{
constexpr std::chrono::seconds stressLimit{ 120 };

// For tests that wait on one thread for a short while: long past any slowness of a busy
// machine or a sanitizer, far short of a hung run.
constexpr std::chrono::seconds hangLimit{ 30 };

/** Counts calls that reach it before its own constructor has finished or after its own
    destructor has begun, the two moments in which no chain may run in it. */
class GuardedConnector : public MidiConnector
{
public:
    explicit GuardedConnector (Quorvane::QuorvaneApp& app, QuorvaneAddress address = {})
        : MidiConnector (app, address)
    {
        // Gives a delivery that finds the connector too early the time to arrive.
        std::this_thread::yield();
        built = true;
    }

    ~GuardedConnector() override
    {
        withdrawFromRouter();
        built = false;
        std::this_thread::yield();
    }

    bool processInput (QuorvaneMessage&) override
    {
        check();
        ++received;
        return false;
    }

    bool processOutput (QuorvaneMessage&) override
    {
        check();
        return false;
    }

    void withdrawNow() { withdrawFromRouter(); }

    static inline std::atomic<int> callsWhileNotBuilt{ 0 };
    std::atomic<int> received{ 0 };

private:
    void check()
    {
        if (!built.load())
            ++callsWhileNotBuilt;
    }

    std::atomic<bool> built{ false };
};

/** Threads that keep sending into one connector until told to stop. */
class MidiThreads
{
public:
    MidiThreads (int numThreads, std::function<void (int)> sendOne)
    {
        for (int t = 0; t < numThreads; ++t)
            threads.emplace_back ([this, sendOne, t]
                                  {
                while (!stop.load())
                {
                    sendOne (t);
                    ++sent;
                    std::this_thread::yield();
                } });
    }

    ~MidiThreads() { finish(); }

    void finish()
    {
        stop = true;

        for (auto& t : threads)
            if (t.joinable())
                t.join();
    }

    std::atomic<int> sent{ 0 };

private:
    std::atomic<bool> stop{ false };
    std::vector<std::thread> threads;
};

class RoutingStress : public RouterTest
{
protected:
    void SetUp() override
    {
        RouterTest::SetUp();
        GuardedConnector::callsWhileNotBuilt = 0;
        ASSERT_TRUE (app->startRouterThread());
    }

    void TearDown() override
    {
        EXPECT_TRUE (app->stopThread (2000));
        RouterTest::TearDown();
    }

    /** A note from a MIDI thread straight into the chain, or through the ring from a thread
        that hands it to the router. */
    void sendFromThread (int thread, MidiConnector& target)
    {
        if (thread == 0)
            postToRouter (&target, noteOn (60));
        else
            target.sendMessageToInput (thread % 2 == 0 ? noteOn (60) : noteOff (60));
    }

    /** Hands a message to the router once no more than a few dozen wait in the ring. The
        router takes each through a whole chain, so a thread posting freely keeps the ring
        full: every withdrawal then walks all of it (the full-ring test's case), and the
        realtime router, never out of work, keeps a processor from every other thread of the
        test. The producer sleeps meanwhile, so that it does not take the other processor. */
    void postToRouter (MidiConnector* target, const QuorvaneMessage& message)
    {
        while (messagesWaitingInRing() > maxWaitingInRing)
            std::this_thread::sleep_for (std::chrono::microseconds (100));

        app->sendMessage (target, message, MidiRouter::input);
    }

private:
    static constexpr int maxWaitingInRing = 32;

    int messagesWaitingInRing()
    {
        return (MidiRouterTestHooks::getRingWriteIndex (*app) - MidiRouterTestHooks::getRingReadIndex (*app)) & MidiRouter::indexMask;
    }
};
} // namespace

// A chain that leaves a child towards its parent holds the child while it enters the parent;
// detaching the child or destroying the parent must not hold the parent while it waits for
// the child, and a parent that has withdrawn must not be entered any more.
TEST_F (RoutingStress, ChainsIntoTheParentNeitherDeadlockWithStructureChangesNorReachAWithdrawnParent)
{
    struct Case
    {
        const char* name;
        std::function<void (GuardedConnector& child, std::unique_ptr<GuardedConnector>& parent)> change;
    };

    const Case cases[] = {
        { "detach and attach again", [] (GuardedConnector& child, std::unique_ptr<GuardedConnector>& parent)
          {
              parent->removeChild (&child);
              std::this_thread::yield();
              parent->addChild (&child, false);
          } },
        { "destroy the parent", [this] (GuardedConnector& child, std::unique_ptr<GuardedConnector>& parent)
          {
              parent.reset();
              parent = std::make_unique<GuardedConnector> (*app);
              parent->addChild (&child, false);
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, stressLimit);

        GuardedConnector child (*app);
        auto parent = std::make_unique<GuardedConnector> (*app);
        parent->addChild (&child, false);

        MidiThreads midiThreads (3, [&] (int t)
                                 { sendFromThread (t, child); });

        for (int i = 0; i < 4000; ++i)
            c.change (child, parent);

        midiThreads.finish();
        EXPECT_GT (midiThreads.sent.load(), 0);
        parent.reset();
        EXPECT_EQ (child.getParent(), nullptr);
    }

    EXPECT_EQ (GuardedConnector::callsWhileNotBuilt.load(), 0);
}

// A child's output goes on to its next sibling; siblings come and go meanwhile, the one that
// goes being deleted by its owning parent.
TEST_F (RoutingStress, ChainsAlongSiblingsSurviveSiblingsInsertedAndDeleted)
{
    const StressWatchdog watchdog ("siblings inserted and deleted", stressLimit);

    GuardedConnector parent (*app);
    auto* first = new GuardedConnector (*app);
    parent.addChild (first, true);

    MidiThreads midiThreads (3, [&] (int t)
                             { sendFromThread (t, *first); });

    for (int i = 0; i < 1500; ++i)
    {
        auto* sibling = new GuardedConnector (*app);
        parent.addChild (sibling, true, i % 2 == 0 ? -1 : 0);
        std::this_thread::yield();
        parent.removeChild (sibling);
    }

    midiThreads.finish();
    EXPECT_GT (first->received.load(), 0);
    EXPECT_EQ (parent.getNumChildren(), 1);
    EXPECT_EQ (first->getNextSibling(), nullptr);
    EXPECT_EQ (GuardedConnector::callsWhileNotBuilt.load(), 0);
}

// Messages routed by address find a connector only while it is fully built: not while its
// own constructor still runs, and no longer once its destructor has begun.
TEST_F (RoutingStress, AddressRoutedMessagesReachOnlyFullyBuiltConnectors)
{
    const StressWatchdog watchdog ("connectors built and destroyed at an address", stressLimit);
    const QuorvaneAddress address{ 127, 6, 0, 1 };
    std::atomic<int> received{ 0 };

    MidiThreads producers (2, [&] (int)
                           { postToRouter (nullptr, addressed (address, false)); });

    for (int i = 0; i < 1500; ++i)
    {
        auto connector = std::make_unique<GuardedConnector> (*app, address);
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return !app->isBeingBuilt (connector.get()); },
                                                        2000));
        std::this_thread::yield();
        received += connector->received.load();
        connector.reset();
        ASSERT_EQ (app->getRegisteredConnector (address), nullptr);
    }

    producers.finish();
    EXPECT_GT (received.load(), 0);
    EXPECT_EQ (GuardedConnector::callsWhileNotBuilt.load(), 0);
}

// A connector built on the message thread is in the address map at once: a message sent to its
// address from another thread before the message loop has turned waits for it and then arrives
// there, never at the group's fallback, and never while the connector is still being built.
TEST_F (RoutingStress, MessagesSentToAConnectorJustBuiltReachItAndNotTheFallback)
{
    const StressWatchdog watchdog ("messages sent to connectors just built", stressLimit);
    const QuorvaneAddress groupAddress{ 127, 7, 0, 0 }, address{ 127, 7, 0, 1 };
    GuardedConnector fallback (*app, groupAddress);
    waitUntilRegistered (groupAddress, &fallback);
    constexpr int rounds = 200;
    int reached = 0;

    for (int i = 0; i < rounds; ++i)
    {
        auto connector = std::make_unique<GuardedConnector> (*app, address);
        std::thread ([&]
                     { app->sendMessage (nullptr, addressed (address), MidiRouter::input); })
            .join();

        // The router takes it before the message loop turns again.
        while (app->isMessageWaitingInRing())
            std::this_thread::yield();

        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return connector->received.load() + fallback.received.load() > i - reached; },
                                                        5000))
            << "round " << i << ": the message arrived nowhere";
        reached += connector->received.load();
    }

    EXPECT_EQ (reached, rounds);
    EXPECT_EQ (fallback.received.load(), 0);
    EXPECT_EQ (GuardedConnector::callsWhileNotBuilt.load(), 0);
}

namespace
{
/** Counts what reaches it out of each sender's order: a sender's index and its own count, which
    goes up with each message it sends, are carried in voiceMask (sender << 24 | count). */
class OrderCheckingConnector : public MidiConnector
{
public:
    explicit OrderCheckingConnector (Quorvane::QuorvaneApp& app, QuorvaneAddress address = {})
        : MidiConnector (app, address) {}

    ~OrderCheckingConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& m) override
    {
        const auto sender = (size_t) (m.voiceMask >> senderShift);
        const auto count = m.voiceMask & countMask;
        const juce::SpinLock::ScopedLockType sl (lock);
        auto& latest = latestFrom[sender % latestFrom.size()];
        outOfOrder += count <= latest ? 1 : 0;
        latest = juce::jmax (latest, count);
        ++received;
        return true;
    }

    void withdrawNow() { withdrawFromRouter(); }

    static QuorvaneMessage numbered (QuorvaneAddress address, int sender, juce::int32 count)
    {
        auto m = addressed (address, false);
        m.voiceMask = (juce::int32) sender << senderShift | (count & countMask);
        return m;
    }

    static constexpr int senderShift = 24;
    static constexpr juce::int32 countMask = (1 << senderShift) - 1;
    std::atomic<int> outOfOrder{ 0 }, received{ 0 };

private:
    juce::SpinLock lock;
    std::array<juce::int32, 16> latestFrom{};
};
} // namespace

// Eight MIDI threads route by address, half of them straight into the chains and half through the
// router's ring, to connectors that the message thread keeps replacing, two at a time with other
// work between their building tasks, withdrawing a while before it deletes them, and moving between
// parents. Whatever the router holds for a connector being built and releases meanwhile, each
// sender's messages reach each connector in the order they were sent.
TEST_F (RoutingStress, EachSendersOrderHoldsWhileConnectorsAreBuiltWithdrawnDeletedAndMoved)
{
    const StressWatchdog watchdog ("senders' order while connectors come and go", stressLimit);
    constexpr int numSenders = 8, numAddresses = 4, rounds = 200;
    const QuorvaneAddress addresses[numAddresses] = { { 127, 13, 0, 1 }, { 127, 13, 0, 2 }, { 127, 13, 0, 3 }, { 127, 13, 0, 4 } };
    std::array<std::atomic<juce::int32>, numSenders> sentBy{};

    OrderCheckingConnector firstParent (*app), secondParent (*app);
    OrderCheckingConnector* parents[] = { &firstParent, &secondParent };
    std::unique_ptr<OrderCheckingConnector> live[numAddresses];
    int outOfOrder = 0, received = 0;

    MidiThreads senders (numSenders, [&] (int t)
                         {
        const auto count = ++sentBy[(size_t) t];
        const auto m = OrderCheckingConnector::numbered (addresses[count % numAddresses], t, count);

        if (t % 2 == 0)
            app->send (m, nullptr, MidiRouter::input);
        else
            postToRouter (nullptr, m); });

    const auto retire = [&] (std::unique_ptr<OrderCheckingConnector>& connector)
    {
        if (connector == nullptr)
            return;

        outOfOrder += connector->outOfOrder.load();
        received += connector->received.load();
        connector.reset();
    };

    juce::Random random (69);

    for (int round = 0; round < rounds; ++round)
    {
        for (int k = 0; k < 2; ++k)
        {
            const auto slot = 2 * (round % 2) + k;
            retire (live[slot]);
            live[slot] = std::make_unique<OrderCheckingConnector> (*app, addresses[slot]);
            parents[k]->addChild (live[slot].get(), false);

            const auto workUs = random.nextInt (1500);
            juce::MessageManager::callAsync ([workUs]
                                             { std::this_thread::sleep_for (std::chrono::microseconds (workUs)); });
        }

        // Those the round before built change parents.
        for (int k = 0; k < 2; ++k)
            if (auto* other = live[2 * ((round + 1) % 2) + k].get())
                parents[1 - k]->addChild (other, false);

        // What the senders route to the new ones meanwhile is held; then the building tasks run.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        quorvanetest::runMessageLoopUntil ([]
                                           { return false; },
                                           5);

        // One of those the next round replaces is withdrawn first, a while before it goes.
        if (auto& next = live[2 * ((round + 1) % 2)])
            next->withdrawNow();
    }

    senders.finish();

    for (auto& connector : live)
        retire (connector);

    EXPECT_GT (received, 0);
    EXPECT_EQ (outOfOrder, 0) << "of " << received << " messages received";
}

/** Waits for the message thread while it is told of an input: through a MessageManagerLock,
    which the message thread grants only between two of its tasks. */
class MessageThreadWaitingListener : public MidiConnector::Listener
{
public:
    void midiInputCallback (MidiConnector*, QuorvaneMessage&) override
    {
        entered = true;
        const juce::MessageManagerLock waitForTheMessageThread;
        finished = true;
    }

    void midiOutputCallback (QuorvaneMessage&) override {}

    std::atomic<bool> entered{ false }, finished{ false };
};

// A listener runs outside its connector's lock, so the message thread can change that
// connector's children or links while a listener waits for it; inside the lock both would wait
// for each other for ever.
TEST_F (RouterTest, ListenerWaitingForTheMessageThreadDoesNotHoldUpItsConnectorsStructureChanges)
{
    struct Tree
    {
        GuardedConnector& parent;
        GuardedConnector& listened;
        GuardedConnector& child;
        GuardedConnector& spare;
    };

    struct Case
    {
        const char* name;
        std::function<void (Tree&)> change;
    };

    const Case cases[] = {
        { "a child added to it", [] (Tree& t)
          { t.listened.addChild (&t.spare, false); } },
        { "its child removed", [] (Tree& t)
          { t.listened.removeChild (&t.child); } },
        { "a sibling inserted before it, which moves its links", [] (Tree& t)
          { t.parent.addChild (&t.spare, false, 0); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, hangLimit);

        GuardedConnector parent (*app), listened (*app), child (*app), spare (*app);
        parent.addChild (&listened, false);
        listened.addChild (&child, false);
        Tree tree{ parent, listened, child, spare };

        MessageThreadWaitingListener listener;
        listened.addListener (&listener);

        std::thread midiThread ([&]
                                { listened.sendMessageToInput (noteOn (60)); });

        while (!listener.entered.load())
            std::this_thread::yield();

        c.change (tree);

        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return listener.finished.load(); },
                                                        5000));
        midiThread.join();
        EXPECT_EQ (listened.received.load(), 1) << "the chain goes on after the listener";
        listened.removeListener (&listener);
    }
}

// While a structure change waits for a thread that stays inside a connector, the router, which
// enters the connector once for every message it delivers there, holds back for the change once
// in all, not once for every message: the messages flow meanwhile instead of piling up in the
// ring.
TEST_F (RoutingStress, RouterHoldsBackOnceForAStructureChangeWaitingBehindASlowThread)
{
    const StressWatchdog watchdog ("router behind a waiting structure change", hangLimit);

    // Far more messages than the router delivers in the time the slow thread stays, were it to
    // hold back for every one of them.
    constexpr int numMessages = 1000;
    constexpr double staysAtMostMs = 2000.0;

    /** Keeps the thread that brings it a controller message inside until the router has
        delivered every note, or until the time is up. */
    struct Lingering : public GuardedConnector
    {
        using GuardedConnector::GuardedConnector;

        bool processInput (QuorvaneMessage& m) override
        {
            if (!m.midi.isController())
                return GuardedConnector::processInput (m);

            inside = true;
            const auto until = juce::Time::getMillisecondCounterHiRes() + staysAtMostMs;

            while (received.load() < numMessages && juce::Time::getMillisecondCounterHiRes() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            receivedWhileInside = received.load();
            return true;
        }

        std::atomic<bool> inside{ false };
        std::atomic<int> receivedWhileInside{ 0 };
    };

    Lingering connector (*app);
    GuardedConnector spare (*app);

    std::thread slowThread ([&]
                            { connector.sendMessageToInput (sustain (true)); });

    while (!connector.inside.load())
        std::this_thread::yield();

    std::thread producer ([&]
                          {
        while (connector.getConnectorLock().getNumStructureWaiters() == 0)
            std::this_thread::yield();

        for (int i = 0; i < numMessages; ++i)
            postToRouter (&connector, noteOn (60)); });

    connector.addChild (&spare, false); // waits for the slow thread

    producer.join();
    slowThread.join();
    EXPECT_EQ (connector.receivedWhileInside.load(), numMessages)
        << "the router delivered only " << connector.receivedWhileInside.load() << " of " << numMessages
        << " messages while the structure change waited for " << staysAtMostMs << " ms";
    EXPECT_EQ (spare.getParent(), &connector);
}

//==============================================================================
// A ring holding as many messages as it has slots looks like an empty one by its indices;
// withdrawing a connector must still disarm every one of them.
TEST_F (RouterTest, WithdrawingFromACompletelyFullRingDisarmsEveryMessage)
{
    struct Case
    {
        const char* name;
        int drainedBefore; // messages through the ring first, so that it is full from another start
    };

    const Case cases[] = { { "full from slot 0", 0 }, { "full from the middle", 1000 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GuardedConnector survivor (*app);
        auto doomed = std::make_unique<GuardedConnector> (*app);

        std::thread ([&]
                     {
            for (int i = 0; i < c.drainedBefore; ++i)
                app->sendMessage (&survivor, noteOn (60), MidiRouter::input); })
            .join();
        cycleAfter (1.0);
        ASSERT_EQ (survivor.received.load(), c.drainedBefore);

        std::thread ([&]
                     {
            for (int i = 0; i < MidiRouter::numSlots; ++i)
                app->sendMessage (i == 7 ? &survivor : doomed.get(), noteOn (60), MidiRouter::input); })
            .join();
        ASSERT_EQ (app->overflows.load(), 0);
        ASSERT_EQ (MidiRouterTestHooks::countRingMessagesFor (*app, doomed.get()), MidiRouter::numSlots - 1);

        doomed->withdrawNow();
        EXPECT_EQ (MidiRouterTestHooks::countRingMessagesFor (*app, doomed.get()), 0);
        EXPECT_EQ (MidiRouterTestHooks::countRingMessagesFor (*app, &survivor), 1);

        doomed.reset();
        cycleAfter (1.0);
        EXPECT_EQ (survivor.received.load(), c.drainedBefore + 1);
        EXPECT_FALSE (app->isMessageWaitingInRing());
    }
}

// A router that delivers a message in most of its cycles is busy, not idle: it must not fall
// asleep between messages of a steady stream.
TEST_F (RouterTest, SteadyTrafficKeepsTheRouterAwake)
{
    GuardedConnector target (*app);
    ASSERT_TRUE (app->startRouterThread());
    constexpr int numMessages = 10 * MidiRouter::idleCyclesBeforeSleeping;

    // One message at a time, the next as soon as the previous has arrived: about one per cycle.
    const auto sleepsBefore = MidiRouterTestHooks::getNumSleeps (*app);
    std::atomic<bool> timedOut{ false };

    // A busy machine may hold the producer up for as many cycles as make the router idle, and
    // then the router sleeps rightly: each such stall allows one sleep.
    constexpr double stallMs = MidiRouter::idleCyclesBeforeSleeping / 2.0;
    int stalls = 0;

    std::thread producer ([&]
                          {
        auto lastSendMs = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < numMessages && !timedOut; ++i)
        {
            const auto nowMs = juce::Time::getMillisecondCounterHiRes();
            stalls += (nowMs - lastSendMs >= stallMs) ? 1 : 0;
            lastSendMs = nowMs;

            app->sendMessage (&target, noteOn (60), MidiRouter::input);
            const auto deadline = juce::Time::getMillisecondCounter() + 5000;

            while (target.received.load() <= i && !timedOut)
            {
                std::this_thread::yield();
                timedOut = juce::Time::getMillisecondCounter() > deadline;
            }
        } });
    producer.join();

    ASSERT_FALSE (timedOut.load()) << "a message did not arrive within 5 s";
    EXPECT_EQ (target.received.load(), numMessages);
    // Counting delivering cycles as idle puts the router to sleep about once for every
    // idleCyclesBeforeSleeping messages, stalled or not.
    EXPECT_LE (MidiRouterTestHooks::getNumSleeps (*app) - sleepsBefore, 2 + stalls)
        << "the router slept during steady traffic (" << stalls << " stalls of the producer)";
    EXPECT_TRUE (app->stopThread (2000));
}
