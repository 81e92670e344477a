#include "AsyncHelper.h"
#include "ConditionalTaskQueue.h"
#include "TestSupport.h"
#include "ValueWrapper.h"

#include <thread>
#include <vector>

//==============================================================================
TEST (ConditionalTaskQueue, AnEmptyQueueStopsItsTimerAtTheFirstTick)
{
    int defaultAsked = 0;
    ConditionalTaskQueue queue ([&]
                                { ++defaultAsked; return true; });
    queue.startTimer (1000);

    queue.timerCallback();

    EXPECT_FALSE (queue.isTimerRunning());
    EXPECT_EQ (defaultAsked, 0);
}

TEST (ConditionalTaskQueue, RunsReadyTasksNewestFirstAndKeepsTheOthersForTheNextTick)
{
    ConditionalTaskQueue queue ([]
                                { return true; });
    std::vector<juce::String> log;
    bool thirdReady = false;
    int thirdAsked = 0;

    queue.addTask ([&]
                   { log.push_back ("first"); });
    queue.addTask ([&]
                   { log.push_back ("third"); },
                   [&]
                   { ++thirdAsked; return thirdReady; });
    queue.addTask ([&]
                   { log.push_back ("second"); },
                   []
                   { return true; });

    queue.timerCallback();
    EXPECT_EQ (log, (std::vector<juce::String>{ "second", "first" }));
    EXPECT_EQ (queue.getNumTasks(), 1);
    EXPECT_EQ (thirdAsked, 1);
    EXPECT_TRUE (queue.isTimerRunning()) << "a waiting task keeps the timer going";

    queue.timerCallback();
    EXPECT_EQ (thirdAsked, 2) << "a false condition is asked again at the next tick";
    EXPECT_EQ (log.size(), 2u);

    thirdReady = true;
    queue.timerCallback();
    EXPECT_EQ (log.back(), "third");
    EXPECT_EQ (queue.getNumTasks(), 0);
    EXPECT_FALSE (queue.isTimerRunning());
}

TEST (ConditionalTaskQueue, ARunTaskRemovesEveryOccurrenceOfItsId)
{
    ConditionalTaskQueue queue ([]
                                { return true; });

    queue.addTask ([] {}, []
                   { return false; },
                   5);
    queue.addTask ([] {}, []
                   { return false; },
                   7);
    queue.addTask ([] {}, nullptr, 5);
    queue.addTask ([] {}, nullptr, -1);
    EXPECT_EQ (queue.getTaskIds(), (juce::Array<int>{ 5, 7, 5 }));

    queue.timerCallback();

    EXPECT_EQ (queue.getTaskIds(), (juce::Array<int>{ 7 }));
    EXPECT_EQ (queue.getNumTasks(), 2);
}

TEST (ConditionalTaskQueue, ATaskMayAddTasksWhichWaitForTheNextTick)
{
    ConditionalTaskQueue queue ([]
                                { return true; });
    int added = 0;

    // Enough new tasks to move the list's storage while the adding task is still running.
    queue.addTask ([&]
                   {
                       for (int i = 0; i < 200; ++i)
                           queue.addTask ([&] { ++added; }); });

    queue.timerCallback();
    EXPECT_EQ (added, 0);
    EXPECT_EQ (queue.getNumTasks(), 200);

    queue.timerCallback();
    EXPECT_EQ (added, 200);
}

TEST (ConditionalTaskQueue, RunsTasksOnItsTimerAndNeverAfterDestruction)
{
    bool ran = false;
    {
        ConditionalTaskQueue queue ([]
                                    { return true; });
        queue.addTask ([&]
                       { ran = true; });
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return ran; },
                                                        2000));
    }

    bool ranAfterDestruction = false;
    {
        ConditionalTaskQueue queue ([]
                                    { return true; });
        queue.addTask ([&]
                       { ranAfterDestruction = true; });
    }
    quorvanetest::runMessageLoopFor (3 * ConditionalTaskQueue::timerIntervalMs);
    EXPECT_FALSE (ranAfterDestruction);
}

//==============================================================================
TEST (AsyncHelper, MergesTriggersIntoOneCallOnTheMessageThread)
{
    std::atomic<int> calls{ 0 };
    std::atomic<bool> onMessageThread{ false };
    AsyncHelper helper ([&]
                        {
                            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                            ++calls; });

    std::thread other ([&]
                       {
                           for (int i = 0; i < 10; ++i)
                               helper.triggerAsyncUpdate(); });
    other.join();

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return calls > 0; },
                                                    2000));
    quorvanetest::runMessageLoopFor (30);
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (onMessageThread);
}

TEST (AsyncHelper, APendingCallDiesWithTheHelperAndAnEmptyFunctionIsIgnored)
{
    int calls = 0;
    {
        AsyncHelper helper ([&]
                            { ++calls; });
        helper.triggerAsyncUpdate();
    }

    AsyncHelper empty (nullptr);
    empty.triggerAsyncUpdate();

    quorvanetest::runMessageLoopFor (50);
    EXPECT_EQ (calls, 0);
}

//==============================================================================
TEST (ValueWrapper, CachesTheBoundValueAsBool)
{
    struct Case
    {
        const char* name;
        bool bind;
        juce::var stored;
        bool expected;
    };

    const Case cases[] = {
        { "unbound", false, {}, false },
        { "missing property", true, {}, false },
        { "int 1", true, 1, true },
        { "bool true", true, true, true },
        { "int 0", true, 0, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("Tree");
        if (!c.stored.isVoid())
            tree.setProperty ("Switch", c.stored, nullptr);

        ValueWrapper<bool> wrapper;
        if (c.bind)
            wrapper.value.referTo (tree.getPropertyAsValue ("Switch", nullptr));
        wrapper.valueChanged (wrapper.value);

        EXPECT_EQ (wrapper.cachedValue.load(), c.expected);
    }
}

TEST (ValueWrapper, BindingSequenceFillsTheCopySilentlyThenReportsEachChange)
{
    juce::ValueTree tree ("Tree");
    tree.setProperty ("Switch", true, nullptr);

    ValueWrapper<bool> wrapper;
    wrapper.value.referTo (tree.getPropertyAsValue ("Switch", nullptr));
    wrapper.valueChanged (wrapper.value);

    std::vector<bool> reported;
    wrapper.onValueChanged = [&] (bool v)
    { reported.push_back (v); };
    quorvanetest::runMessageLoopFor (30);

    EXPECT_TRUE (wrapper.cachedValue.load());
    EXPECT_TRUE (reported.empty()) << "the value current at binding time is not reported";

    tree.setProperty ("Switch", false, nullptr);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return !reported.empty(); },
                                                    2000));
    quorvanetest::runMessageLoopFor (30);

    EXPECT_EQ (reported, std::vector<bool>{ false });
    EXPECT_FALSE (wrapper.get());
}
