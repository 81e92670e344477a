/*
 * Checks that ThreadedTask runs its callable exactly once on a thread named PortSeekerThread, and
 * that deleting the task ends a callable that loops on its exit flag.
 */
#include "ThreadedTask.h"

#include <gtest/gtest.h>

#include <atomic>

TEST (ThreadedTask, RunsItsTaskOnceOnPortSeekerThread)
{
    std::atomic<int> runs { 0 };
    juce::String threadName;
    juce::WaitableEvent done;

    ThreadedTask task ([&]
                       {
                           threadName = juce::Thread::getCurrentThread()->getThreadName();
                           ++runs;
                           done.signal();
                       });

    // The callable signals before it returns, so the thread is only awaited after that.
    ASSERT_TRUE (done.wait (2000));
    EXPECT_TRUE (task.waitForThreadToExit (2000));
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (threadName, "PortSeekerThread");
}

TEST (ThreadedTask, DeletingItStopsATaskThatWatchesItsExitFlag)
{
    std::atomic<bool> started { false }, finished { false };

    {
        ThreadedTask task ([&]
                           {
                               started = true;

                               while (! juce::Thread::currentThreadShouldExit())
                                   juce::Thread::getCurrentThread()->wait (1000);

                               finished = true;
                           });

        // Spin until the loop runs, so the deletion at the closing brace stops a running task.
        while (! started)
            juce::Thread::sleep (1);
    }

    // Read without waiting, so this passes only if deletion waited for the callable to return.
    EXPECT_TRUE (finished.load());
}
