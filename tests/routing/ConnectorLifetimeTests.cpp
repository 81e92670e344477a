// Connector lifetimes against the router and against each other: a connector destroyed with
// messages still on their way, producers racing a running router, children moved between
// parents, and the connector lock with several threads inside.

#include "MidiRouterTestHooks.h"
#include "RoutingTestFixture.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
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
