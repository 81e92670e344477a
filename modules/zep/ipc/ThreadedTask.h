#pragma once

// A one-shot task on its own thread "PortSeekerThread": the thread starts at construction, runs
// the task once and ends. The task asks juce::Thread::currentThreadShouldExit() to learn that it
// should stop. Owned by whoever waits for the result; deleting it asks the task to stop and waits
// for it without a time limit: a task may be waiting for another thread, say one inside an app's
// callback, and JUCE kills a thread that outlasts a limit, which ends the process.

#include <juce_core/juce_core.h>

#include <functional>

class ThreadedTask : public juce::Thread
{
public:
    explicit ThreadedTask (std::function<void()> taskToRun);
    ~ThreadedTask() override;

    void run() override;

    std::function<void()> task;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadedTask)
};
