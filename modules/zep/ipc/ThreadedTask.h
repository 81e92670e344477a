#pragma once

// A one-shot task on its own thread "PortSeekerThread": the thread starts at construction, runs
// the task once and ends. The task asks juce::Thread::currentThreadShouldExit() to learn that it
// should stop. Owned by whoever waits for the result; deleting it stops and joins the thread.

#include <juce_core/juce_core.h>

#include <functional>

class ThreadedTask : public juce::Thread
{
public:
    static constexpr int stopTimeoutMs = 2000;

    explicit ThreadedTask (std::function<void()> taskToRun);
    ~ThreadedTask() override;

    void run() override;

    std::function<void()> task;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadedTask)
};
