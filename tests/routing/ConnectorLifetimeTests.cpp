// Connector lifetimes against the router and against each other: a connector destroyed with
// messages still on their way, producers racing a running router, children moved between
// parents, and the connector lock with several threads inside.

#include "JuceAssertionWatch.h"
#include "MidiConnectorTestHooks.h"
#include "MidiRouterTestHooks.h"
#include "RoutingTestFixture.h"
#include "StressWatchdog.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

using namespace routingtest;
using Quorvane::ConnectorLock;
using Quorvane::MidiConnector;
using Quorvane::MidiRouter;
using LockMode = Quorvane::ConnectorLock::Mode;

namespace
{
/** A thread that runs the tasks it is given, one at a time, and hands back their result:
    lets a test act on a lock from chosen threads in a chosen order. */
class TaskThread
{
public:
    TaskThread()
        : thread ([this]
                  { loop(); }) {}

    ~TaskThread()
    {
        run ([]
             { return true; });
        {
            const std::lock_guard<std::mutex> g (lock);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    bool run (std::function<bool()> task)
    {
        std::packaged_task<bool()> packaged (std::move (task));
        auto result = packaged.get_future();
        {
            const std::lock_guard<std::mutex> g (lock);
            tasks.push_back (std::move (packaged));
        }
        wake.notify_one();
        return result.get();
    }

private:
    void loop()
    {
        for (;;)
        {
            std::unique_lock<std::mutex> g (lock);
            wake.wait (g, [this]
                       { return stopping || !tasks.empty(); });

            if (tasks.empty())
                return;

            auto task = std::move (tasks.front());
            tasks.pop_front();
            g.unlock();
            task();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::packaged_task<bool()>> tasks;
    bool stopping = false;
    std::thread thread;
};
} // namespace

TEST (ConnectorLockThreads, StructureWaitsForEveryOtherThreadWhateverTheOrderOfEntry)
{
    ConnectorLock lock;
    TaskThread first, second, third;

    auto enter = [&] (TaskThread& t, LockMode mode)
    { return t.run ([&lock, mode]
                    { return lock.tryEnter (mode); }); };
    auto exit = [&] (TaskThread& t)
    { return t.run ([&lock]
                    { lock.exit(); return true; }); };

    ASSERT_TRUE (enter (first, LockMode::processingMode));
    ASSERT_TRUE (enter (second, LockMode::processingMode));
    ASSERT_TRUE (exit (first));

    // The third joins while the second still processes: it may process, but neither take
    // structure mode nor keep others out of processing.
    ASSERT_TRUE (enter (third, LockMode::processingMode));
    EXPECT_FALSE (enter (third, LockMode::structureMode)) << "another thread is still processing";
    EXPECT_TRUE (enter (first, LockMode::processingMode)) << "processing stays shared";
    ASSERT_TRUE (exit (first));

    ASSERT_TRUE (exit (second));
    ASSERT_TRUE (enter (third, LockMode::structureMode)) << "alone now";
    EXPECT_EQ (lock.getMode(), LockMode::structureMode);
    EXPECT_FALSE (enter (first, LockMode::processingMode)) << "structure keeps other threads out";
    EXPECT_FALSE (enter (second, LockMode::structureMode));
    EXPECT_TRUE (enter (third, LockMode::processingMode)) << "the structure holder may still process";

    ASSERT_TRUE (exit (third));
    EXPECT_FALSE (enter (first, LockMode::processingMode)) << "structure lasts until its own entry ends";
    ASSERT_TRUE (exit (third));
    EXPECT_EQ (lock.getMode(), LockMode::processingMode) << "the third's first entry was processing";
    EXPECT_TRUE (enter (first, LockMode::processingMode));
    ASSERT_TRUE (exit (first));
    ASSERT_TRUE (exit (third));

    EXPECT_EQ (lock.getHolderCount(), 0);
    EXPECT_EQ (lock.getMode(), LockMode::freeMode);
}

namespace
{
/** Keeps the calling thread on the first two processors the process may use: more threads than
    processors, as on a small machine, where a waiting thread rarely finds the lock empty. */
void pinToFirstTwoProcessors()
{
    cpu_set_t allowed, two;
    CPU_ZERO (&two);
    sched_getaffinity (0, sizeof (allowed), &allowed);

    for (size_t cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; ++cpu)
    {
        if (CPU_ISSET (cpu, &allowed))
        {
            CPU_SET (cpu, &two);
            ++found;
        }
    }

    pthread_setaffinity_np (pthread_self(), sizeof (two), &two);
}
} // namespace

// A structure change waits for the others only: when the spells of holding back for it have run
// out while slow threads stayed inside, a new spell begins once they have left, and steady
// processing then holds back until the change has got in. (A thread inside asking for it is
// refused: see the next test.)
TEST (ConnectorLockThreads, StructureChangeGetsInAmongSteadyProcessing)
{
    const auto outlastASpell = []
    { std::this_thread::sleep_for (std::chrono::milliseconds ((int) ConnectorLock::structureWaitPatienceMs * 4)); };

    ConnectorLock lock;
    TaskThread slowA, slowB;
    std::atomic<bool> changed{ false }, stop{ false };
    std::atomic<int> processed{ 0 };

    const auto enter = [&lock] (TaskThread& t)
    { return t.run ([&lock]
                    { lock.enter (LockMode::processingMode); return true; }); };
    const auto exit = [&lock] (TaskThread& t)
    { return t.run ([&lock]
                    { lock.exit(); return true; }); };

    ASSERT_TRUE (enter (slowA));

    std::thread changer ([&]
                         {
            pinToFirstTwoProcessors();
            lock.enter (LockMode::structureMode);
            changed = true;
            lock.exit(); });

    while (lock.getNumStructureWaiters() == 0)
        std::this_thread::yield();

    // Two spells run out, each while a slow thread stays inside.
    outlastASpell();
    ASSERT_TRUE (enter (slowB));
    ASSERT_TRUE (exit (slowA));
    outlastASpell();
    ASSERT_TRUE (enter (slowA));
    ASSERT_TRUE (exit (slowB));

    std::vector<std::thread> processors;

    for (int t = 0; t < 3; ++t)
        processors.emplace_back ([&]
                                 {
                pinToFirstTwoProcessors();

                while (!stop.load())
                {
                    lock.enter (LockMode::processingMode);
                    const auto until = juce::Time::getMillisecondCounterHiRes() + 0.02;

                    while (juce::Time::getMillisecondCounterHiRes() < until)
                    {
                    }

                    lock.exit();
                    ++processed;
                } });

    ASSERT_TRUE (exit (slowA));

    constexpr double patienceMs = 5000.0;
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + patienceMs;

    while (!changed.load() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto gotIn = changed.load();
    const auto processedMeanwhile = processed.load();

    // Once nothing processes any more the change gets in whatever happened before.
    stop = true;

    for (auto& t : processors)
        t.join();

    changer.join();

    EXPECT_TRUE (gotIn) << "the change was still waiting after " << patienceMs << " ms of steady processing ("
                        << processedMeanwhile << " entries)";
    EXPECT_EQ (lock.getHolderCount(), 0);
}

// A thread inside the lock in processing mode that asked for structure mode would wait for the
// others to leave while they, arriving or waiting for a change of their own, wait for it. Such a
// request is refused at once (it asserts); threads arriving to process are held back no longer than
// a spell while it stays inside, and a change asked for from outside gets in once all have left.
TEST (ConnectorLockThreads, AThreadInsideAskingForStructureIsRefusedAndKeepsNoOneOut)
{
    struct Case
    {
        const char* name;
        int insidersAsking;
    };

    const Case cases[] = {
        { "one thread inside asks, then one from outside", 1 },
        { "two threads inside ask, then one from outside", 2 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, std::chrono::seconds (10));
        const quorvanetest::JuceAssertionWatch assertions (quorvanetest::JuceAssertionWatch::Reaction::countIt);
        ConnectorLock lock;
        TaskThread askers[2], keeper, arrival;

        const auto enterIn = [&lock] (TaskThread& t, LockMode mode)
        { return t.run ([&lock, mode]
                        { return lock.enter (mode); }); };
        const auto exitFrom = [&lock] (TaskThread& t)
        { return t.run ([&lock]
                        { lock.exit(); return true; }); };
        const auto isAnsweredWithinTwoSeconds = [] (std::future<bool>& answer)
        { return answer.wait_for (std::chrono::seconds (2)) == std::future_status::ready; };
        const auto isAnsweredOrWaiting = [&lock] (std::future<bool>& answer, int waitersBefore)
        { return answer.wait_for (std::chrono::seconds (0)) == std::future_status::ready || lock.getNumStructureWaiters() > waitersBefore; };

        // The keeper only keeps the askers waiting, if they wait at all.
        ASSERT_TRUE (enterIn (keeper, LockMode::processingMode));

        for (int i = 0; i < c.insidersAsking; ++i)
            ASSERT_TRUE (enterIn (askers[i], LockMode::processingMode));

        std::vector<std::future<bool>> insidersAsk;

        for (int i = 0; i < c.insidersAsking; ++i)
        {
            const auto waitersBefore = lock.getNumStructureWaiters();
            insidersAsk.push_back (std::async (std::launch::async, [&, i]
                                               { return enterIn (askers[i], LockMode::structureMode); }));

            while (!isAnsweredOrWaiting (insidersAsk.back(), waitersBefore))
                std::this_thread::yield();
        }

        std::atomic<bool> outsiderGotIn{ false };
        const auto waitersBeforeOutsider = lock.getNumStructureWaiters();
        auto outsiderAsks = std::async (std::launch::async, [&]
                                        {
            lock.enter (LockMode::structureMode);
            outsiderGotIn = true;
            lock.exit();
            return true; });

        while (lock.getNumStructureWaiters() == waitersBeforeOutsider)
            std::this_thread::yield();

        ASSERT_TRUE (exitFrom (keeper));

        // An insider let in takes its change and stays inside, processing.
        for (int i = 0; i < c.insidersAsking; ++i)
        {
            EXPECT_TRUE (isAnsweredWithinTwoSeconds (insidersAsk[(size_t) i])) << "insider " << i << " was neither let in nor refused";

            if (insidersAsk[(size_t) i].get())
            {
                ADD_FAILURE() << "insider " << i << " asking for structure mode was let in";
                ASSERT_TRUE (exitFrom (askers[i]));
            }
        }

#if JUCE_DEBUG
        EXPECT_EQ (assertions.getCount(), c.insidersAsking) << "each refusal asserts";
#endif

        auto arrivalProcesses = std::async (std::launch::async, [&]
                                            { return enterIn (arrival, LockMode::processingMode); });
        EXPECT_TRUE (isAnsweredWithinTwoSeconds (arrivalProcesses))
            << "a thread arriving to process was held back while the insiders the waiting change waits for stayed inside";
        EXPECT_FALSE (outsiderGotIn.load()) << "the change from outside got in while others were inside";

        for (int i = 0; i < c.insidersAsking; ++i)
            ASSERT_TRUE (exitFrom (askers[i]));

        ASSERT_TRUE (arrivalProcesses.get());
        ASSERT_TRUE (exitFrom (arrival));
        EXPECT_TRUE (outsiderAsks.get()) << "the change from outside gets in once the others have left";
        EXPECT_EQ (lock.getHolderCount(), 0);
    }
}

//==============================================================================
namespace
{
/** Counts what reaches it; checks on every call that it has not been destroyed. */
class CountingConnector : public MidiConnector
{
public:
    explicit CountingConnector (Quorvane::QuorvaneApp& app)
        : MidiConnector (app, {}) {}

    ~CountingConnector() override
    {
        withdrawFromRouter();
        alive = false;
    }

    bool processInput (QuorvaneMessage&) override
    {
        if (!alive)
            ++callsAfterDestruction;

        ++received;
        return consumes;
    }

    bool consumes = true;

    static inline std::atomic<int> callsAfterDestruction{ 0 };
    std::atomic<int> received{ 0 };
    std::atomic<bool> alive{ true };
};

QuorvaneMessage delayed (double delayMs, juce::uint32 value = 0)
{
    auto m = noteOn (60, 1, delayMs);
    m.carriedValue = value;
    return m;
}
} // namespace

using ConnectorLifetime = RouterTest;

TEST_F (ConnectorLifetime, DestroyedConnectorGetsNoneOfItsMessagesInTheRingOrTheWheel)
{
    auto& survivor = addConnector ("survivor");
    auto doomed = std::make_unique<RecordingConnector> (*app, recording, "doomed");

    // Into the wheel: one through the ring, one straight from the router thread.
    std::thread ([&]
                 { app->sendMessage (doomed.get(), delayed (5.0), MidiRouter::input); })
        .join();
    app->runOneCycleAt (now);
    onRouterThread ([&]
                    { app->sendMessage (doomed.get(), delayed (3.0), MidiRouter::output); });
    ASSERT_EQ (app->getNumPendingDelayed(), 2);

    // Into the ring, between messages for a connector that stays.
    std::thread ([&]
                 {
        app->sendMessage (&survivor, delayed (0.0, 1), MidiRouter::input);
        app->sendMessage (doomed.get(), delayed (0.0), MidiRouter::input);
        app->sendMessage (doomed.get(), delayed (2.0), MidiRouter::input);
        app->sendMessage (&survivor, delayed (2.0, 2), MidiRouter::input); })
        .join();

    doomed.reset();

    for (int i = 0; i < 10; ++i)
        cycleAfter (1.0);

    juce::StringArray expected{ "survivor:in", "survivor:out", "survivor:in", "survivor:out" };
    EXPECT_EQ (recording.getSteps(), expected);
    EXPECT_EQ (app->getNumPendingDelayed(), 0);
    EXPECT_FALSE (app->isMessageWaitingInRing());
}

TEST_F (ConnectorLifetime, ProducersRacingARunningRouterWhileConnectorsAreDestroyed)
{
    CountingConnector::callsAfterDestruction = 0;
    CountingConnector survivor (*app);
    ASSERT_TRUE (app->startRouterThread());

    constexpr int numProducers = 3, numRounds = 20, perRound = 200;
    std::atomic<int> sentToSurvivor{ 0 };

    for (int round = 0; round < numRounds; ++round)
    {
        std::vector<std::unique_ptr<CountingConnector>> doomed;
        std::vector<std::thread> producers;

        for (int p = 0; p < numProducers; ++p)
            doomed.push_back (std::make_unique<CountingConnector> (*app));

        for (int p = 0; p < numProducers; ++p)
            producers.emplace_back ([&, target = doomed[(size_t) p].get()]
                                    {
                for (int i = 0; i < perRound; ++i)
                {
                    app->sendMessage (target, delayed ((double) (i % 4) * 2.0), MidiRouter::input);
                    app->sendMessage (&survivor, delayed ((double) (i % 3)), MidiRouter::input);
                    ++sentToSurvivor;
                } });

        // Each connector goes as soon as its producer is done, with messages still on their way.
        for (int p = 0; p < numProducers; ++p)
        {
            producers[(size_t) p].join();
            doomed[(size_t) p].reset();
        }
    }

    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return survivor.received.load() == sentToSurvivor.load(); },
                                                    10000));
    EXPECT_EQ (survivor.received.load(), numProducers * numRounds * perRound);
    EXPECT_EQ (CountingConnector::callsAfterDestruction.load(), 0);
    EXPECT_EQ (app->overflows.load(), 0);
    EXPECT_TRUE (app->stopThread (2000));
}

TEST_F (ConnectorLifetime, SeveralThreadsRunChainsThroughOneConnectorWhileItsChildrenChange)
{
    CountingConnector parent (*app);
    parent.consumes = false; // so that its children are offered every message
    auto keptChild = std::make_unique<CountingConnector> (*app);
    std::atomic<bool> stop{ false };
    std::atomic<int> chainsRun{ 0 };

    std::vector<std::thread> midiThreads;

    for (int t = 0; t < 3; ++t)
        midiThreads.emplace_back ([&]
                                  {
            while (!stop.load())
            {
                parent.sendMessageToInput (noteOn (60));
                parent.sendMessageToInput (noteOff (60));
                ++chainsRun;
            } });

    // The changes must meet running chains, not finish before the threads have started.
    while (chainsRun.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 300; ++i)
    {
        auto* owned = new CountingConnector (*app);
        parent.addChild (owned, true);
        parent.addChild (keptChild.get(), false, 0);
        std::this_thread::yield();
        parent.removeChild (keptChild.get());
        parent.removeChild (owned); // deletes it
    }

    stop = true;

    for (auto& t : midiThreads)
        t.join();

    EXPECT_GT (chainsRun.load(), 0);
    EXPECT_EQ (parent.getNumChildren(), 0);
    EXPECT_EQ (keptChild->getParent(), nullptr);
    EXPECT_EQ (parent.getConnectorLock().getHolderCount(), 0);
}

TEST_F (ConnectorLifetime, OwnedChildMovedToAnotherParentLivesOnThere)
{
    auto& first = addConnector ("first");
    auto& second = addConnector ("second");
    auto* child = new RecordingConnector (*app, recording, "child");

    first.addChild (child, true);
    second.addChild (child, true);

    EXPECT_EQ (first.getNumChildren(), 0);
    ASSERT_EQ (second.getNumChildren(), 1);
    EXPECT_EQ (second.getChild (0), child);
    EXPECT_TRUE (second.isChildOwned (0));
    EXPECT_EQ (child->getParent(), &second);
    EXPECT_EQ (child->getIndexInParent(), 0);

    // The moved child still works, and goes with its new owner (not twice).
    recording.clear();
    auto message = noteOn (60);
    child->processInputInternal (message, false);
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "child:in", "child:out" }));

    // Moved again, unowned this time: the new parent does not delete it.
    first.addChild (child, false);
    EXPECT_EQ (second.getNumChildren(), 0);
    EXPECT_FALSE (first.isChildOwned (0));
    first.removeChild (child);
    EXPECT_EQ (child->getParent(), nullptr);
    delete child;
}

//==============================================================================
namespace
{
/** A connector that consumes nothing and lets a test withdraw it. */
class WithdrawableConnector : public MidiConnector
{
public:
    explicit WithdrawableConnector (Quorvane::QuorvaneApp& app, QuorvaneAddress address = {})
        : MidiConnector (app, address) {}

    ~WithdrawableConnector() override { withdrawFromRouter(); }

    using MidiConnector::withdrawFromRouter;

    bool processInput (QuorvaneMessage&) override
    {
        ++received;
        return false;
    }

    std::atomic<int> received{ 0 };
};

enum class Ending
{
    withdrawn,
    deleted
};

/** Which listener stage a case is about, and how the message gets there. */
enum class Stage
{
    input,           // sent to the input: the input stage
    output,          // sent to the output: the output stage
    outputAfterInput // sent to the input: the output stage at the end of the input chain
};

void sendThrough (MidiConnector& connector, Stage stage)
{
    if (stage == Stage::output)
        connector.sendMessageToOutput (noteOn (60));
    else
        connector.sendMessageToInput (noteOn (60));
}

/** Calls a function from the listener callback of the stage it is told. */
class StageListener : public MidiConnector::Listener
{
public:
    StageListener (Stage stageToWatch, std::function<void()> fn)
        : stage (stageToWatch), onCall (std::move (fn)) {}

    void midiInputCallback (MidiConnector*, QuorvaneMessage&) override
    {
        if (stage == Stage::input)
            onCall();
    }

    void midiOutputCallback (QuorvaneMessage&) override
    {
        if (stage != Stage::input)
            onCall();
    }

private:
    Stage stage;
    std::function<void()> onCall;
};

// What the hook of the next test sees: it holds a chain on its way back from its listeners until
// the connector has gone, or for a while when the connector's going waits for the chain.
std::atomic<bool> connectorHasGone{ false };
std::atomic<bool> goneWhileAChainWasOnItsWayBack{ false };

void holdTheChainUntilTheConnectorHasGone()
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 200.0;

    while (!connectorHasGone.load() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        std::this_thread::yield();

    if (connectorHasGone.load())
        goneWhileAChainWasOnItsWayBack = true;
}
} // namespace

// A chain started on a MIDI thread calls the listeners outside the connector's lock; on its way
// back to the lock it still belongs to the connector, so withdrawal and deletion on the message
// thread wait for it as for a chain inside.
TEST_F (ConnectorLifetime, WithdrawalWaitsForAChainOnItsWayBackFromTheListeners)
{
    struct Case
    {
        const char* name;
        Ending ending;
        Stage stage;
    };

    const Case cases[] = {
        { "withdrawn after an input listener call", Ending::withdrawn, Stage::input },
        { "withdrawn after an output listener call", Ending::withdrawn, Stage::output },
        { "deleted after an input listener call", Ending::deleted, Stage::input },
        { "deleted after an output listener call", Ending::deleted, Stage::output },
        { "deleted after an output listener call at the end of its input chain", Ending::deleted, Stage::outputAfterInput },
    };

    const Quorvane::MidiConnectorTestHooks::ScopedListenerCallReturnedHook hook (&holdTheChainUntilTheConnectorHasGone);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, std::chrono::seconds (20));
        connectorHasGone = false;
        goneWhileAChainWasOnItsWayBack = false;

        std::atomic<bool> listenerCalled{ false };
        StageListener listener (c.stage, [&]
                                { listenerCalled = true; });
        auto connector = std::make_unique<WithdrawableConnector> (*app);
        connector->addListener (&listener);

        std::thread midiThread ([&c, target = connector.get()]
                                { sendThrough (*target, c.stage); });

        while (!listenerCalled.load())
            std::this_thread::yield();

        if (c.ending == Ending::withdrawn)
            connector->withdrawFromRouter();
        else
            connector.reset();

        connectorHasGone = true;
        midiThread.join();

        EXPECT_FALSE (goneWhileAChainWasOnItsWayBack.load()) << "the connector went while a chain was on its way back into it";
    }
}

// A listener may withdraw the connector it is called for: the call only marks it withdrawn and
// does not wait for its own chain, which leaves as soon as the listener returns. The message
// thread deletes it later.
TEST_F (ConnectorLifetime, ListenerMayWithdrawTheConnectorItIsCalledFor)
{
    struct Case
    {
        const char* name;
        Stage stage;
        int expectedReceived; // by processInput
    };

    const Case cases[] = {
        { "withdrawn from its input listener", Stage::input, 0 },
        { "withdrawn from its output listener", Stage::output, 0 },
        { "withdrawn from its output listener at the end of its input chain", Stage::outputAfterInput, 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, std::chrono::seconds (10));

        auto connector = std::make_unique<WithdrawableConnector> (*app);
        auto* target = connector.get();
        std::atomic<int> listenerCalls{ 0 };

        StageListener listener (c.stage, [&]
                                {
            ++listenerCalls;
            target->withdrawFromRouter(); });

        connector->addListener (&listener);

        std::thread midiThread ([&c, target]
                                { sendThrough (*target, c.stage); });
        midiThread.join();

        EXPECT_EQ (listenerCalls.load(), 1);
        EXPECT_EQ (connector->received.load(), c.expectedReceived);
        EXPECT_EQ (connector->getConnectorLock().getHolderCount(), 0);

        // Withdrawn, it takes no further message.
        std::thread ([&c, target]
                     { sendThrough (*target, c.stage); })
            .join();
        EXPECT_EQ (listenerCalls.load(), 1);
        EXPECT_EQ (connector->received.load(), c.expectedReceived);
        connector.reset();
    }
}

// Connectors are deleted on the message thread only. A listener that deletes its connector on the
// thread running the chain is refused with an assertion. In a child process that ends at the
// assertion: carrying on would return into the freed connector.
TEST_F (ConnectorLifetime, AListenerDeletingItsConnectorIsRefused)
{
#if !JUCE_DEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#endif
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_DEATH (
        {
            const quorvanetest::JuceAssertionWatch endAtTheAssertion (quorvanetest::JuceAssertionWatch::Reaction::endTheProgram);
            auto connector = std::make_unique<WithdrawableConnector> (*app);
            StageListener listener (Stage::input, [&]
                                    { connector.reset(); });
            connector->addListener (&listener);

            std::thread ([target = connector.get()]
                         { sendThrough (*target, Stage::input); })
                .join();
        },
        "JUCE Assertion failure in MidiConnector\\.cpp");
}

namespace
{
/** A child that withdraws itself from its own input listener, on whichever thread runs the chain,
    and says so; the message thread deletes it later. */
class ChildWithdrawingWhenCalled : public WithdrawableConnector,
                                   private MidiConnector::Listener
{
public:
    explicit ChildWithdrawingWhenCalled (Quorvane::QuorvaneApp& app)
        : WithdrawableConnector (app) { addListener (this); }

    ~ChildWithdrawingWhenCalled() override
    {
        withdrawFromRouter();
        removeListener (this);
    }

    std::atomic<bool> withdrew{ false };

private:
    void midiInputCallback (MidiConnector*, QuorvaneMessage&) override
    {
        withdrawFromRouter();
        withdrew = true;
    }

    void midiOutputCallback (QuorvaneMessage&) override {}
};
} // namespace

// The allowed way to end a connector from its listener, among siblings that change: children
// withdraw themselves from their listeners on MIDI threads, while the message thread adds and
// removes a sibling next to them and deletes the withdrawn ones. Nothing is touched after it has
// gone (AddressSanitizer checks), and nothing waits for ever.
TEST_F (ConnectorLifetime, ChildrenWithdrawnByTheirListenersAreDeletedOnTheMessageThreadAmongChangingSiblings)
{
    const StressWatchdog watchdog ("children withdrawn by their listeners", std::chrono::seconds (60));
    CountingConnector parent (*app);
    parent.consumes = false; // so that every child is offered every message
    auto sibling = std::make_unique<CountingConnector> (*app);
    std::atomic<bool> stop{ false };

    std::vector<std::thread> midiThreads;

    for (int t = 0; t < 2; ++t)
        midiThreads.emplace_back ([&]
                                  {
            for (int note = 0; !stop.load(); note = (note + 1) % 128)
            {
                parent.sendMessageToInput (noteOn (note));
                parent.sendMessageToInput (noteOff (note));
            } });

    constexpr int rounds = 100, childrenPerRound = 3;
    int deleted = 0;

    const auto deleteTheWithdrawn = [&]
    {
        for (int i = parent.getNumChildren(); --i >= 0;)
        {
            auto* child = dynamic_cast<ChildWithdrawingWhenCalled*> (parent.getChild (i));

            if (child != nullptr && child->withdrew.load())
            {
                parent.removeChild (child); // owned: deletes it
                ++deleted;
            }
        }
    };

    for (int round = 0; round < rounds; ++round)
    {
        for (int i = 0; i < childrenPerRound; ++i)
            parent.addChild (new ChildWithdrawingWhenCalled (*app), true, i % 2 == 0 ? 0 : -1);

        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 5000.0;

        while (parent.getNumChildren() > 0 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        {
            parent.addChild (sibling.get(), false, 1);
            std::this_thread::yield();
            parent.removeChild (sibling.get());
            deleteTheWithdrawn();
        }
    }

    stop = true;

    for (auto& t : midiThreads)
        t.join();

    EXPECT_EQ (deleted, rounds * childrenPerRound);
    EXPECT_EQ (parent.getNumChildren(), 0);
    EXPECT_EQ (sibling->getParent(), nullptr);
    EXPECT_EQ (parent.getConnectorLock().getHolderCount(), 0);
}

namespace
{
/** A delay effect whose children run side by side: it delays what it is given and passes each
    child the delayed message, which goes through the router. */
class DelayingParent : public MidiConnector
{
public:
    explicit DelayingParent (Quorvane::QuorvaneApp& app, QuorvaneAddress address = {})
        : MidiConnector (app, address) {}

    ~DelayingParent() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& message) override
    {
        message.delayMs = 5.0;
        return false;
    }

    bool shouldProcessChildrenParallel() const override { return true; }
};

enum class Withdrawer
{
    listenerOnAMidiThread,
    messageThread
};

enum class Sender
{
    parentOnAMidiThread,
    messageThread,
    routerDirectlyFromAMidiThread // past the connector, by a caller that still holds it
};
} // namespace

// Once a connector is withdrawn, nothing more for it enters the router: what is handed over for
// it is dropped and counted as the ring's overflow is. Its deletion leaves nothing armed for it in
// the ring, whoever withdrew it first and however a message got there, so the router never
// delivers into the freed connector.
TEST_F (ConnectorLifetime, NothingEntersTheRouterForAWithdrawnConnectorAndItsDeletionLeavesNothingArmed)
{
    struct Case
    {
        const char* name;
        Withdrawer withdrawer;
        Sender sender;
        int expectedOverflows;
    };

    const Case cases[] = {
        { "withdrawn by its listener, then a parent with parallel children passes it a delayed message",
          Withdrawer::listenerOnAMidiThread, Sender::parentOnAMidiThread, 1 },
        { "withdrawn on the message thread, then a parent with parallel children passes it a delayed message",
          Withdrawer::messageThread, Sender::parentOnAMidiThread, 1 },
        { "withdrawn by its listener, then the message thread sends to it",
          Withdrawer::listenerOnAMidiThread, Sender::messageThread, 1 },
        { "withdrawn by its listener, then a message is handed to the router for it directly",
          Withdrawer::listenerOnAMidiThread, Sender::routerDirectlyFromAMidiThread, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, std::chrono::seconds (10));
        app->overflows = 0;

        DelayingParent parent (*app);
        auto* child = new ChildWithdrawingWhenCalled (*app);
        parent.addChild (child, true);

        if (c.withdrawer == Withdrawer::listenerOnAMidiThread)
            std::thread ([child]
                         { child->sendMessageToInput (noteOn (60)); })
                .join();
        else
            child->withdrawFromRouter();

        if (c.sender == Sender::parentOnAMidiThread)
            std::thread ([&parent]
                         { parent.sendMessageToInput (noteOn (61)); })
                .join();
        else if (c.sender == Sender::messageThread)
            child->sendMessageToInput (noteOn (62));
        else
            std::thread ([this, child]
                         { app->sendMessage (child, noteOn (63), MidiRouter::input); })
                .join();

        parent.removeChild (child); // owned: deletes it

        const auto armedAfterDeletion = Quorvane::MidiRouterTestHooks::countRingMessagesFor (*app, child);
        EXPECT_EQ (armedAfterDeletion, 0) << "a message for the deleted connector is still armed in the ring";
        EXPECT_EQ (app->overflows.load(), c.expectedOverflows) << "what the connector refused to hand over is counted as lost";

        // Only when nothing is armed for it: the router would deliver into freed memory.
        if (armedAfterDeletion == 0)
            for (int i = 0; i < 10; ++i)
                cycleAfter (1.0);

        EXPECT_FALSE (app->isMessageWaitingInRing());
    }
}

namespace
{
/** Runs a function from its own processInput, inside its lock in processing mode. */
class ChangingWhenCalled : public WithdrawableConnector
{
public:
    using WithdrawableConnector::WithdrawableConnector;

    bool processInput (QuorvaneMessage& message) override
    {
        if (onInput)
            onInput();

        return WithdrawableConnector::processInput (message);
    }

    std::function<void()> onInput;
};
} // namespace

// The tree changes on the message thread, where no chain runs. A chain that ran there all the same
// and changed the tree of a connector it is inside would wait for structure mode from inside: the
// change is refused (it asserts) and nothing of it is made, in every build.
TEST_F (ConnectorLifetime, AChangeAskedForFromInsideAChainOfTheConnectorIsRefusedAndChangesNothing)
{
    enum class Change
    {
        addAChild,
        removeItsChild,
        beAddedToAParent,
        moveItsChildAway
    };

    struct Case
    {
        const char* name;
        Change change;
    };

    const Case cases[] = {
        { "the connector adds a child", Change::addAChild },
        { "the connector removes its child", Change::removeItsChild },
        { "another connector adds it as a child", Change::beAddedToAParent },
        { "another connector takes its child", Change::moveItsChildAway },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const quorvanetest::JuceAssertionWatch assertions (quorvanetest::JuceAssertionWatch::Reaction::countIt);
        ChangingWhenCalled connector (*app), other (*app);
        WithdrawableConnector child (*app);
        connector.addChild (&child, false);

        connector.onInput = [&]
        {
            if (c.change == Change::addAChild)
                connector.addChild (&other, false);
            else if (c.change == Change::removeItsChild)
                connector.removeChild (&child);
            else if (c.change == Change::beAddedToAParent)
                other.addChild (&connector, false);
            else
                other.addChild (&child, false);
        };

        auto message = noteOn (60);
        connector.processInputInternal (message, true);
        connector.onInput = nullptr;

        EXPECT_EQ (connector.getNumChildren(), 1);
        EXPECT_EQ (connector.getChild (0), &child);
        EXPECT_EQ (child.getParent(), &connector);
        EXPECT_EQ (connector.getParent(), nullptr);
        EXPECT_EQ (other.getParent(), nullptr);
        EXPECT_EQ (other.getNumChildren(), 0);
        EXPECT_EQ (connector.getConnectorLock().getHolderCount(), 0);
#if JUCE_DEBUG
        EXPECT_GE (assertions.getCount(), 1) << "the refusal asserts";
#endif
        connector.removeChild (&child);
    }
}

namespace
{
/** Two children of one parent, and a second parent, as the next test changes them. */
struct TwoSiblings
{
    explicit TwoSiblings (Quorvane::QuorvaneApp& app)
        : parent (app), otherParent (app), first (app), second (app)
    {
        parent.addChild (&first, false);
        parent.addChild (&second, false);
    }

    ~TwoSiblings()
    {
        for (auto* p : { &parent, &otherParent })
            while (p->getNumChildren() > 0)
                p->removeChild (p->getChild (0));
    }

    WithdrawableConnector parent, otherParent, first, second;
};
} // namespace

// A chain runs on the message thread when a caller steps the router there, or on any thread when
// there is no message manager. A change its listener asks for there that would wait for a
// connector the chain is inside is refused whole: it checks every connector it would touch before
// its first step, so the tree is left exactly as it was (and the refusal asserts).
TEST_F (ConnectorLifetime, AChangeRefusedToAChainChangesNoPartOfTheTree)
{
    struct Case
    {
        const char* name;
        bool enterAtFirst;   // the chain enters the first child (else the second)
        bool listenToParent; // the parent's output listener asks (else the second child's input listener)
        std::function<void (TwoSiblings&)> change;
    };

    const Case cases[] = {
        { "the second child's listener detaches it while the first child passes it a message", true, false,
          [] (TwoSiblings& t)
          { t.parent.removeChild (&t.second); } },
        { "the parent's listener moves the child whose output reached it to another parent", false, true,
          [] (TwoSiblings& t)
          { t.otherParent.addChild (&t.second, false); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const quorvanetest::JuceAssertionWatch assertions (quorvanetest::JuceAssertionWatch::Reaction::countIt);
        TwoSiblings tree (*app);
        auto asked = false;

        StageListener listener (c.listenToParent ? Stage::output : Stage::input, [&]
                                {
            if (!std::exchange (asked, true))
                c.change (tree); });
        auto& listened = c.listenToParent ? tree.parent : tree.second;
        listened.addListener (&listener);

        auto message = noteOn (60);
        (c.enterAtFirst ? tree.first : tree.second).processInputInternal (message, true);
        listened.removeListener (&listener);

        ASSERT_TRUE (asked);
        EXPECT_EQ (tree.parent.getNumChildren(), 2) << "the parent's list changed";
        EXPECT_EQ (tree.parent.getChild (1), &tree.second);
        EXPECT_EQ (tree.second.getParent(), &tree.parent) << "the child's parent changed";
        EXPECT_EQ (tree.first.getNextSibling(), &tree.second);
        EXPECT_EQ (tree.second.getPreviousSibling(), &tree.first);
        EXPECT_EQ (tree.second.getIndexInParent(), 1);
        EXPECT_EQ (tree.otherParent.getNumChildren(), 0);
#if JUCE_DEBUG
        EXPECT_GE (assertions.getCount(), 1) << "the refusal asserts";
#endif

        for (auto* connector : { &tree.parent, &tree.otherParent, &tree.first, &tree.second })
            EXPECT_EQ (connector->getConnectorLock().getHolderCount(), 0);
    }
}

namespace
{
/** A delay effect whose children run side by side and take what it passes them straight into
    their processInput: it marks its messages for direct delivery. */
class DirectDelayingParent : public DelayingParent
{
public:
    using DelayingParent::DelayingParent;

    bool processInput (QuorvaneMessage& message) override
    {
        message.delayMs = 0.01;
        message.setFlag (QuorvaneMessage::directDelivery, true);
        return false;
    }
};

/** Counts what reaches its processInput once its withdrawal has returned. */
class ChildWatchingItsWithdrawal : public MidiConnector
{
public:
    explicit ChildWatchingItsWithdrawal (Quorvane::QuorvaneApp& app)
        : MidiConnector (app, {}) {}

    ~ChildWatchingItsWithdrawal() override { withdraw(); }

    void withdraw()
    {
        withdrawFromRouter();
        withdrawalReturned = true;
    }

    bool processInput (QuorvaneMessage&) override
    {
        if (withdrawalReturned.load())
            ++callsAfterWithdrawal;

        ++received;
        return false;
    }

    std::atomic<bool> withdrawalReturned{ false };
    std::atomic<int> received{ 0 };
    static inline std::atomic<int> callsAfterWithdrawal{ 0 };
};

enum class ChildEnding
{
    withdrawnThenRemoved,
    deletedWhileListed,
    withdrawnThenHandedOverDirectly // by a caller that still holds it, then removed
};
} // namespace

// Once a connector's withdrawal has returned, nothing reaches its processInput, whatever the
// message's flags: a message marked for direct delivery is refused at delivery like any other.
// Three MIDI threads feed the parent while the message thread ends its children, with the router
// running.
TEST_F (ConnectorLifetime, NothingReachesAWithdrawnChildOfAParentThatDeliversDirectly)
{
    struct Case
    {
        const char* name;
        ChildEnding ending;
    };

    const Case cases[] = {
        { "withdrawn, then removed", ChildEnding::withdrawnThenRemoved },
        { "deleted while listed: its destructor withdraws it", ChildEnding::deletedWhileListed },
        { "withdrawn, then a caller hands the router a message for it directly", ChildEnding::withdrawnThenHandedOverDirectly },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, std::chrono::seconds (60));
        ChildWatchingItsWithdrawal::callsAfterWithdrawal = 0;
        DirectDelayingParent parent (*app);
        ASSERT_TRUE (app->startRouterThread());

        std::atomic<bool> stop{ false };
        std::vector<std::thread> midiThreads;

        for (int t = 0; t < 3; ++t)
            midiThreads.emplace_back ([&]
                                      {
                for (int note = 0; !stop.load(); note = (note + 1) % 128)
                    parent.sendMessageToInput (noteOn (note)); });

        for (int round = 0; round < 50; ++round)
        {
            auto* child = new ChildWatchingItsWithdrawal (*app);
            parent.addChild (child, true);

            const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 2000.0;

            while (child->received.load() == 0 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
                std::this_thread::yield();

            if (c.ending == ChildEnding::deletedWhileListed)
            {
                delete child;
                continue;
            }

            child->withdraw();

            if (c.ending == ChildEnding::withdrawnThenHandedOverDirectly)
            {
                std::thread ([this, child]
                             {
                    auto m = noteOn (1);
                    m.setFlag (QuorvaneMessage::directDelivery, true);
                    app->sendMessage (child, m, MidiRouter::input); })
                    .join();

                // The router delivers it in one of its next cycles.
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            parent.removeChild (child); // owned: deletes it
        }

        stop = true;

        for (auto& t : midiThreads)
            t.join();

        ASSERT_TRUE (app->stopRouterThread (2000));
        EXPECT_EQ (ChildWatchingItsWithdrawal::callsAfterWithdrawal.load(), 0)
            << "processInput was called after the connector's withdrawal had returned";
    }
}

namespace
{
/** Holds the router thread in a listener call until it is let go, or for two seconds. */
class ListenerHoldingTheRouter : public MidiConnector::Listener
{
public:
    void midiInputCallback (MidiConnector*, QuorvaneMessage&) override
    {
        inside = true;
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 2000.0;

        while (!letGo.load() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            std::this_thread::yield();

        letGoInTime = letGo.load();
    }

    void midiOutputCallback (QuorvaneMessage&) override {}

    std::atomic<bool> inside{ false }, letGo{ false }, letGoInTime{ false };
};
} // namespace

// Deleting a connector that its own listener withdrew needs nothing of the router when nothing
// was handed over for it since: it does not wait while the router thread is in another
// connector's listener call.
TEST_F (ConnectorLifetime, DeletingAConnectorItsListenerWithdrewDoesNotWaitForTheRouter)
{
    const StressWatchdog watchdog ("deleting a withdrawn connector", std::chrono::seconds (20));
    WithdrawableConnector busy (*app);
    ListenerHoldingTheRouter holder;
    busy.addListener (&holder);
    auto withdrawn = std::make_unique<ChildWithdrawingWhenCalled> (*app);
    ASSERT_TRUE (app->startRouterThread());

    const auto sendThroughTheRouter = [this] (MidiConnector* target)
    {
        std::thread ([this, target]
                     { app->sendMessage (target, noteOn (60), MidiRouter::input); })
            .join();
    };

    sendThroughTheRouter (withdrawn.get());
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return withdrawn->withdrew.load(); },
                                                    2000));

    sendThroughTheRouter (&busy);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return holder.inside.load(); },
                                                    2000));

    withdrawn.reset();
    holder.letGo = true;

    ASSERT_TRUE (app->stopRouterThread (4000));
    busy.removeListener (&holder);
    EXPECT_TRUE (holder.letGoInTime.load()) << "the deletion waited for a listener call on the router thread";
}

// Listeners on the router thread never wait for the message thread: the router delivers under the
// lock that every withdrawal and deletion on the message thread takes. Where the library can see
// such a wait, it asserts: a router-thread listener that took the message manager's lock sends
// into a connector whose listeners are then called on the router thread.
TEST_F (ConnectorLifetime, ARouterThreadListenerHoldingTheMessageThreadIsAsserted)
{
    const StressWatchdog watchdog ("a router-thread listener holding the message thread", std::chrono::seconds (20));
    const quorvanetest::JuceAssertionWatch assertions (quorvanetest::JuceAssertionWatch::Reaction::countIt);
    WithdrawableConnector called (*app), other (*app);
    RecordingListener otherListener (recording);
    other.addListener (&otherListener);
    std::atomic<bool> done{ false };

    StageListener listener (Stage::input, [&]
                            {
        const juce::MessageManagerLock waitsForTheMessageThread;
        other.sendMessageToInput (noteOn (61));
        done = true; });
    called.addListener (&listener);
    ASSERT_TRUE (app->startRouterThread());

    std::thread ([this, &called]
                 { app->sendMessage (&called, noteOn (60), MidiRouter::input); })
        .join();
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return done.load(); },
                                                    5000));
    ASSERT_TRUE (app->stopRouterThread (2000));
    called.removeListener (&listener);
    other.removeListener (&otherListener);

#if JUCE_DEBUG
    EXPECT_GE (assertions.getCount(), 1) << "nothing asserted";
#endif
}

//==============================================================================
namespace
{
/** Routes a few messages by address on every tick of the router's clock, a place where the
    router thread holds none of the router's locks. */
class RoutingClockListener : public MidiRouter::Clock::Listener
{
public:
    RoutingClockListener (MidiRouter& routerToUse, QuorvaneAddress addressToUse)
        : router (routerToUse), address (addressToUse) {}

    void clockTicked (MidiRouter::Clock&) override
    {
        for (int i = 0; i < 8; ++i)
            router.send (addressed (address, false), nullptr, MidiRouter::input);

        ++ticks;
    }

    std::atomic<int> ticks{ 0 };

private:
    MidiRouter& router;
    QuorvaneAddress address;
};
} // namespace

// A clock listener routes by address, on the router thread, to a delay effect whose children run
// side by side: the effect hands each child a delayed message, which goes into the router's wheel.
// Meanwhile the message thread builds and deletes connectors, each deletion withdrawing one from
// the router. Neither side waits for the other for good.
TEST_F (ConnectorLifetime, AClockListenerRoutingIntoADelayEffectMeetsDeletionsOnTheMessageThread)
{
    const StressWatchdog watchdog ("a clock listener routing into a delay effect among deletions", std::chrono::seconds (30));
    const QuorvaneAddress address{ 127, 9, 0, 1 };
    DelayingParent effect (*app, address);
    waitUntilRegistered (address, &effect);
    std::vector<CountingConnector*> children;

    for (int i = 0; i < 2; ++i)
    {
        children.push_back (new CountingConnector (*app));
        effect.addChild (children.back(), true);
    }

    RoutingClockListener listener (*app, address);
    app->getClock().addListener (&listener);
    ASSERT_TRUE (app->startRouterThread());

    // Each deletion scans the ring and the wheel under the router's lock: a pause after each
    // lets the router tick meanwhile.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 5000.0;

    while (listener.ticks.load() < 200 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
    {
        CountingConnector doomed (*app);
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    EXPECT_GT (listener.ticks.load(), 0);
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return children[0]->received.load() > 0 && children[1]->received.load() > 0; },
                                                    2000))
        << "the delayed messages reached the effect's children";

    app->getClock().removeListener (&listener);
    ASSERT_TRUE (app->stopRouterThread (2000));
}

// A listener of a connector reached by address from a MIDI thread withdraws its connector, while
// the message thread deletes another connector or the router releases what it held for a
// connector just built: each of them takes the router's locks while the listener's withdrawal
// wants them too. The listener gives the other side time to start before it withdraws.
TEST_F (ConnectorLifetime, AListenerWithdrawingItsConnectorReachedByAddressMeetsTheRouterAndTheMessageThread)
{
    enum class Meanwhile
    {
        theMessageThreadDeletesAConnector,
        theRouterReleasesHeldMessages
    };

    struct Case
    {
        const char* name;
        Meanwhile meanwhile;
    };

    const Case cases[] = {
        { "the message thread deletes another connector", Meanwhile::theMessageThreadDeletesAConnector },
        { "the router releases the messages held for a connector built meanwhile", Meanwhile::theRouterReleasesHeldMessages },
    };

    const QuorvaneAddress address{ 127, 10, 0, 1 }, heldAddress{ 127, 10, 0, 2 };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, std::chrono::seconds (20));
        auto target = std::make_unique<WithdrawableConnector> (*app, address);
        waitUntilRegistered (address, target.get());
        auto other = std::make_unique<WithdrawableConnector> (*app);

        // Built by a program of its own: it says when the connector is whole.
        WithdrawableConnector awaited (*app);
        app->registerConnectorBeingBuilt (heldAddress, &awaited);
        app->send (addressed (heldAddress, false), nullptr, MidiRouter::input);
        ASSERT_TRUE (app->hasHeldMessages());

        std::atomic<bool> inside{ false }, otherSideStarted{ false };
        StageListener listener (Stage::input, [&]
                                {
            if (c.meanwhile == Meanwhile::theRouterReleasesHeldMessages)
                app->connectorBuilt (&awaited);

            inside = true;

            while (!otherSideStarted.load())
                std::this_thread::yield();

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            target->withdrawFromRouter(); });
        target->addListener (&listener);

        std::thread midiThread ([this, &address]
                                { app->send (addressed (address, false), nullptr, MidiRouter::input); });

        while (!inside.load())
            std::this_thread::yield();

        otherSideStarted = true;

        if (c.meanwhile == Meanwhile::theMessageThreadDeletesAConnector)
            other.reset();
        else
            std::thread ([this]
                         { app->runOneCycleAt (now += msToTicks (1.0)); })
                .join();

        midiThread.join();
        EXPECT_EQ (target->received.load(), 0) << "withdrawn by its listener, it refused the message";
        EXPECT_EQ (app->getRegisteredConnector (address), nullptr);

        if (c.meanwhile == Meanwhile::theRouterReleasesHeldMessages)
        {
            EXPECT_EQ (awaited.received.load(), 1) << "the held message was released";
        }

        app->unregisterConnector (heldAddress, &awaited);
        target->removeListener (&listener);
        target.reset();
    }
}

// Nobody waits for a connector's lock while holding the router's address lock: a delivery by
// address, or the release of held messages, that meets a connector whose structure is being
// changed leaves the lock to wait (the router's release passes the connector over until a later
// cycle), so a chain routing by address to another connector meanwhile goes ahead. Once the change
// is over, the waiting message reaches its connector.
TEST_F (ConnectorLifetime, ADeliveryWaitingForAConnectorsStructureChangeKeepsNoOtherRoutingWaiting)
{
    enum class Waiting
    {
        aMidiThreadRoutingToIt,
        theRouterReleasingItsHeldMessages
    };

    struct Case
    {
        const char* name;
        Waiting waiting;
    };

    const Case cases[] = {
        { "a MIDI thread routes to it", Waiting::aMidiThreadRoutingToIt },
        { "the router releases the messages held for it", Waiting::theRouterReleasingItsHeldMessages },
    };

    const QuorvaneAddress changedAddress{ 127, 12, 0, 1 }, otherAddress{ 127, 12, 0, 2 };
    WithdrawableConnector other (*app, otherAddress);
    waitUntilRegistered (otherAddress, &other);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        other.received = 0;
        WithdrawableConnector changed (*app);

        if (c.waiting == Waiting::theRouterReleasingItsHeldMessages)
        {
            app->registerConnectorBeingBuilt (changedAddress, &changed);
            app->send (addressed (changedAddress, false), nullptr, MidiRouter::input);
            app->connectorBuilt (&changed);
        }
        else
        {
            app->registerConnector (changedAddress, &changed);
        }

        // A structure change of the connector is under way.
        auto& lock = changed.getConnectorLock();
        ASSERT_TRUE (lock.enter (ConnectorLock::structureMode));

        std::thread waiting ([&]
                             {
            if (c.waiting == Waiting::aMidiThreadRoutingToIt)
                app->send (addressed (changedAddress, false), nullptr, MidiRouter::input);
            else
                app->runOneCycleAt (now += msToTicks (1.0)); });

        // Long enough for the delivery to reach the connector's lock; the outcome below does not
        // depend on it.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        std::atomic<bool> routed{ false };
        std::thread routing ([&]
                             {
            app->send (addressed (otherAddress, false), nullptr, MidiRouter::input);
            routed = true; });

        const auto routedMeanwhile = quorvanetest::runMessageLoopUntil ([&]
                                                                        { return routed.load(); },
                                                                        5000);
        lock.exit();
        routing.join();
        waiting.join();

        if (c.waiting == Waiting::theRouterReleasingItsHeldMessages)
            cycleUntilNothingIsHeld();

        EXPECT_TRUE (routedMeanwhile) << "routing to another connector waited for the structure change";
        EXPECT_EQ (other.received.load(), 1);
        EXPECT_EQ (changed.received.load(), 1) << "the waiting message arrives once the change is over";
        EXPECT_FALSE (app->hasHeldMessages());
    }
}

// A connector registered at an address after its withdrawal leaves nothing in the router once it
// is deleted: the registration is refused (it asserts), since nothing would take the entry out.
TEST_F (ConnectorLifetime, AWithdrawnConnectorIsNotRegisteredAndLeavesNoEntryBehind)
{
    struct Case
    {
        const char* name;
        void (MidiRouter::*registration) (const QuorvaneAddress&, MidiConnector*);
    };

    const Case cases[] = {
        { "registered", &MidiRouter::registerConnector },
        { "registered as being built", &MidiRouter::registerConnectorBeingBuilt },
    };

    const QuorvaneAddress address{ 127, 11, 0, 1 };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const quorvanetest::JuceAssertionWatch assertions (quorvanetest::JuceAssertionWatch::Reaction::countIt);
        auto connector = std::make_unique<WithdrawableConnector> (*app);
        connector->withdrawFromRouter();

        std::thread ([&]
                     { ((*app).*c.registration) (address, connector.get()); })
            .join();

        EXPECT_FALSE (app->isBeingBuilt (connector.get()));
        connector.reset();
        EXPECT_EQ (app->getRegisteredConnector (address), nullptr) << "the deleted connector is still registered";

#if JUCE_DEBUG
        EXPECT_EQ (assertions.getCount(), 1) << "the refusal asserts";
#endif
    }
}
