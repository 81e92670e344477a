/*
 * Reentrant spin lock built from an atomic holder thread id and a depth count that only the holder
 * touches.
 */
#include "ReentrantSpinLock.h"

#include "SpinWaiting.h"

namespace Quorvane
{

bool ReentrantSpinLock::tryEnter() const noexcept
{
    const auto me = juce::Thread::getCurrentThreadId();

    // When the holder re-enters, only the count deepens; no other thread can change holder
    // meanwhile.
    if (holder.load (std::memory_order_acquire) == me)
    {
        ++count;
        return true;
    }

    juce::Thread::ThreadID expected = nullptr;

    if (!holder.compare_exchange_strong (expected, me, std::memory_order_acquire))
        return false;

    count = 1;
    return true;
}

void ReentrantSpinLock::enter() const noexcept
{
    spinUntil ([this]
               { return tryEnter(); });
}

void ReentrantSpinLock::exit() const noexcept
{
    jassert (holder.load() == juce::Thread::getCurrentThreadId());

    // Release pairs with the acquire in tryEnter; example: enter, enter, exit leaves count at 1
    // and the lock still held.
    if (--count == 0)
        holder.store (nullptr, std::memory_order_release);
}

} // namespace Quorvane
