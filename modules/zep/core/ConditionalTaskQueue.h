/*
    ConditionalTaskQueue: tasks that may run only once a condition holds. A JUCE timer asks the
    conditions; a task whose condition holds runs once and leaves the queue.

    Owned by the MIDI application base. Message thread only: adding tasks, the timer and the
    lists are never touched from another thread.
*/

#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class ConditionalTaskQueue : public juce::Timer
{
public:
    struct Task
    {
        std::function<void()> task;
        std::function<bool()> condition;
        int id = -1; // negative: the task has no id
    };

    /** The condition given here stands in for tasks that are added without one. */
    explicit ConditionalTaskQueue (std::function<bool()> defaultConditionToUse);
    ~ConditionalTaskQueue() override;

    /** Queues a task; an empty condition falls back to the default condition. A task without
        work is ignored. Starts the timer at timerIntervalMs when it is not running yet. */
    void addTask (std::function<void()> task, std::function<bool()> condition = nullptr, int id = -1);

    void timerCallback() override;

    int getNumTasks() const noexcept { return tasks.size(); }
    const juce::Array<int>& getTaskIds() const noexcept { return taskIds; }

    static constexpr int timerIntervalMs = 20;

private:
    juce::Array<Task> tasks;
    juce::Array<int> taskIds;
    std::function<bool()> defaultCondition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConditionalTaskQueue)
};
