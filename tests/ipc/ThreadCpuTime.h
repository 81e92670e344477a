#pragma once

// CPU time that one thread has used so far, to tell a thread that sleeps while idle from one
// that polls. POSIX only (juce::Thread::ThreadID is the pthread_t there).

#include <juce_core/juce_core.h>

#include <pthread.h>
#include <time.h>

namespace ipctest
{

/** Milliseconds of CPU time the thread has used, or -1 when it cannot be read. */
inline double threadCpuMs (juce::Thread::ThreadID thread)
{
    clockid_t clock;

    if (thread == nullptr || pthread_getcpuclockid ((pthread_t) thread, &clock) != 0)
        return -1.0;

    timespec ts {};

    if (clock_gettime (clock, &ts) != 0)
        return -1.0;

    return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
}

} // namespace ipctest
