#pragma once

// What the routing core's spinning locks do while they wait. Any thread.

#include <juce_core/juce_core.h>

#include <atomic>

namespace Quorvane
{

/** Gives the processor to other threads between two attempts at a lock. A thread under
    realtime scheduling, as the router is, gains nothing from yielding on Linux: the
    scheduler hands the processor straight back to it, ahead of every thread of ordinary
    priority, so a holder that was preempted on the same processor would not run again
    until the system's realtime throttling steps in, up to a second later. Such a thread
    sleeps for a few microseconds instead; every other thread yields. */
void yieldWhileSpinning() noexcept;

/** Calls tryOnce until it succeeds: once, then twenty more times at once, then giving the
    processor up between attempts. */
template <typename TryOnce>
void spinUntil (TryOnce&& tryOnce) noexcept
{
    for (int attempt = 0; attempt < 21; ++attempt)
        if (tryOnce())
            return;

    while (!tryOnce())
        yieldWhileSpinning();
}

/** JUCE's spin lock, but waiting as spinUntil does, so that a realtime thread gives the
    processor up between attempts. For the short sections the router thread shares with other
    threads. */
class RealtimeSpinLock
{
public:
    RealtimeSpinLock() = default;

    void enter() const noexcept;
    bool tryEnter() const noexcept;
    void exit() const noexcept;

    using ScopedLockType = juce::GenericScopedLock<RealtimeSpinLock>;

private:
    mutable std::atomic<bool> locked{ false };

    JUCE_DECLARE_NON_COPYABLE (RealtimeSpinLock)
};

} // namespace Quorvane
