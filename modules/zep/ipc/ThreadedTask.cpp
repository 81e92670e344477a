#include "ThreadedTask.h"

ThreadedTask::ThreadedTask (std::function<void()> taskToRun)
    : juce::Thread ("PortSeekerThread"),
      task (std::move (taskToRun))
{
    startThread();
}

ThreadedTask::~ThreadedTask()
{
    // A task must never be deleted from its own thread: a thread cannot join itself.
    jassert (getCurrentThreadId() != getThreadId());
    stopThread (-1);
}

void ThreadedTask::run()
{
    if (task)
        task();
}
