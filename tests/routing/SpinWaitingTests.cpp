// How the routing core's spinning locks wait: a realtime thread waiting for a lock lets the
// ordinary thread holding it on the same processor finish, and threads arriving to process
// hold back for a waiting structure change. Both fail with locks that only yield.

#include "ConnectorLock.h"
#include "ReentrantSpinLock.h"
#include "SpinWaiting.h"
#include "StressWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <vector>

using Quorvane::ConnectorLock;
using Quorvane::RealtimeSpinLock;
using Quorvane::ReentrantSpinLock;
using routingtest::StressWatchdog;

namespace
{
constexpr std::chrono::seconds watchdogLimit{ 60 };

size_t firstProcessorOfThisProcess()
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    sched_getaffinity (0, sizeof (allowed), &allowed);

    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
            return cpu;

    return 0;
}

void runOnlyOn (size_t cpu)
{
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (cpu, &one);
    pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
}

bool becomeRealtime()
{
    sched_param param{};
    param.sched_priority = 10;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** Keeps the processor busy until this thread itself has run for the time given. */
void workFor (double cpuMs)
{
    const auto until = threadCpuMs() + cpuMs;

    while (threadCpuMs() < until)
    {
    }
}

struct LockCase
{
    const char* name;
    std::function<void()> hold;    // how the ordinary thread takes the lock
    std::function<void()> waitFor; // how the realtime thread takes it
    std::function<void()> exit;
};
} // namespace

// Linux hands the processor straight back to a realtime thread that yields, so a waiter that
// only yielded would keep the holder off their shared processor until the system's realtime
// throttling stepped in, most of a second later; without throttling, for ever.
TEST (SpinWaiting, ARealtimeWaiterLetsTheHolderOnItsProcessorFinish)
{
    RealtimeSpinLock spinLock;
    ReentrantSpinLock reentrantLock;
    ConnectorLock structureLock, processingLock;

    const auto takeStructure = [] (ConnectorLock& lock)
    { return [&lock] { lock.enter (ConnectorLock::structureMode); }; };

    const LockCase cases[] = {
        { "spin lock", [&] { spinLock.enter(); }, [&] { spinLock.enter(); }, [&] { spinLock.exit(); } },
        { "re-entrant spin lock", [&] { reentrantLock.enter(); }, [&] { reentrantLock.enter(); }, [&] { reentrantLock.exit(); } },
        { "connector lock, structure", takeStructure (structureLock), takeStructure (structureLock), [&] { structureLock.exit(); } },
        { "connector lock, processing after structure",
          takeStructure (processingLock),
          [&] { processingLock.enter (ConnectorLock::processingMode); },
          [&] { processingLock.exit(); } },
    };

    const auto cpu = firstProcessorOfThisProcess();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StressWatchdog watchdog (c.name, watchdogLimit);

        std::atomic<bool> held{ false }, realtimeRefused{ false };
        double waitedMs = 0.0;

        std::thread holder ([&]
                            {
            runOnlyOn (cpu);
            c.hold();
            held = true;
            workFor (10.0);
            c.exit(); });

        while (!held.load())
            std::this_thread::yield();

        std::thread waiter ([&]
                            {
            runOnlyOn (cpu);

            if (!becomeRealtime())
            {
                realtimeRefused = true;
                return;
            }

            const auto start = juce::Time::getMillisecondCounterHiRes();
            c.waitFor();
            waitedMs = juce::Time::getMillisecondCounterHiRes() - start;
            c.exit(); });

        waiter.join();
        holder.join();

        if (realtimeRefused.load())
            GTEST_SKIP() << "this process may not schedule a thread as realtime";

        // The holder needs 10 ms of the processor; a second is what throttling would take.
        EXPECT_LT (waitedMs, 400.0);
    }
}

// A structure change waits until no other thread is inside; threads that keep arriving to
// process must not keep it out by always overlapping each other.
TEST (SpinWaiting, ThreadsArrivingToProcessHoldBackForAWaitingStructureChange)
{
    const StressWatchdog watchdog ("structure change among processing threads", watchdogLimit);
    ConnectorLock lock;
    constexpr int changes = 50;
    std::atomic<bool> stop{ false };
    std::atomic<int> processed{ 0 };
    std::vector<std::thread> processors;

    for (int t = 0; t < 3; ++t)
        processors.emplace_back ([&]
                                 {
            while (!stop.load())
            {
                lock.enter (ConnectorLock::processingMode);
                workFor (0.05);
                lock.exit();
                ++processed;
            } });

    while (processed.load() < 10)
        std::this_thread::yield();

    const auto processedBefore = processed.load();

    for (int i = 0; i < changes; ++i)
    {
        lock.enter (ConnectorLock::structureMode);
        lock.exit();
    }

    const auto processedMeanwhile = processed.load() - processedBefore;
    stop = true;

    for (auto& t : processors)
        t.join();

    // Holding back, the fifty changes get in within a few hundred rounds of processing in
    // all; a change that has to catch the lock empty waits thousands of rounds for it.
    EXPECT_LT (processedMeanwhile, changes * 200);
}
