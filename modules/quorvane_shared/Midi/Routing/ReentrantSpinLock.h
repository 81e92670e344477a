#pragma once

// A spin lock that the thread holding it may enter again: only the outermost exit frees
// it. Another thread tries once, then twenty more times, then gives the processor up between
// attempts (yieldWhileSpinning).
// Used for short sections that may call back into their owner (the router clock's
// listener list). Any thread.

#include <juce_core/juce_core.h>

#include <atomic>

namespace Quorvane
{

class ReentrantSpinLock
{
public:
    ReentrantSpinLock() = default;

    void enter() const noexcept;
    bool tryEnter() const noexcept;
    void exit() const noexcept;

    using ScopedLockType = juce::GenericScopedLock<ReentrantSpinLock>;

private:
    mutable std::atomic<juce::Thread::ThreadID> holder{ nullptr };
    mutable int count = 0; // touched only by the holder

    JUCE_DECLARE_NON_COPYABLE (ReentrantSpinLock)
};

} // namespace Quorvane
