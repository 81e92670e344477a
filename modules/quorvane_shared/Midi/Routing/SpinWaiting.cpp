#include "SpinWaiting.h"

#if JUCE_LINUX
 #include <sched.h>
 #include <time.h>
#endif

namespace Quorvane
{

#if JUCE_LINUX
namespace
{
bool isScheduledAsRealtime() noexcept
{
    const auto policy = sched_getscheduler (0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}
} // namespace
#endif

void yieldWhileSpinning() noexcept
{
#if JUCE_LINUX
    if (isScheduledAsRealtime())
    {
        // Long enough for the kernel to run another thread on this processor, short
        // enough that a lock held for a few microseconds is not waited for much longer.
        const timespec pause{ 0, 20000 };
        nanosleep (&pause, nullptr);
        return;
    }
#endif

    juce::Thread::yield();
}

bool RealtimeSpinLock::tryEnter() const noexcept
{
    return !locked.load (std::memory_order_relaxed) && !locked.exchange (true, std::memory_order_acquire);
}

void RealtimeSpinLock::enter() const noexcept
{
    spinUntil ([this]
               { return tryEnter(); });
}

void RealtimeSpinLock::exit() const noexcept
{
    jassert (locked.load());
    locked.store (false, std::memory_order_release);
}

} // namespace Quorvane
