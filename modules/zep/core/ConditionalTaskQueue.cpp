#include "ConditionalTaskQueue.h"

ConditionalTaskQueue::ConditionalTaskQueue (std::function<bool()> defaultConditionToUse)
    : defaultCondition (std::move (defaultConditionToUse))
{
}

ConditionalTaskQueue::~ConditionalTaskQueue()
{
    stopTimer();
}

void ConditionalTaskQueue::addTask (std::function<void()> task, std::function<bool()> condition, int id)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (task == nullptr)
        return;

    if (condition == nullptr)
        condition = defaultCondition ? defaultCondition : []
        { return true; };

    tasks.add ({ std::move (task), std::move (condition), id });

    if (id >= 0)
        taskIds.add (id);

    if (!isTimerRunning())
        startTimer (timerIntervalMs);
}

void ConditionalTaskQueue::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The walk runs over a copy: a task may add tasks, which would otherwise move the list's
    // storage (and the running task's own function object) while it runs. New tasks sit
    // behind the walk's starting point and are first asked at the next tick.
    const auto snapshot = tasks;

    for (int i = snapshot.size(); --i >= 0;)
    {
        const auto& entry = snapshot.getReference (i);

        if (!entry.condition())
            continue;

        entry.task();

        if (entry.id >= 0)
            taskIds.removeAllInstancesOf (entry.id);

        if (juce::isPositiveAndBelow (i, tasks.size()))
            tasks.remove (i);
    }

    if (tasks.isEmpty())
        stopTimer();
}
