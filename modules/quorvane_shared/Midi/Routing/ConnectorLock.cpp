#include "ConnectorLock.h"

namespace Quorvane
{

bool ConnectorLock::tryEnter (Mode requested) noexcept
{
    const auto me = juce::Thread::getCurrentThreadId();
    const juce::SpinLock::ScopedLockType sl (stateLock);

    const auto mayJoin = count.load() == 0 || holder == me || mode == requested;

    if (!mayJoin)
        return false;

    if (count.load() == 0)
        mode = requested;

    if (holder == nullptr)
        holder = me;

    if (holder == me)
        ++holderDepth;

    ++count;
    return true;
}

void ConnectorLock::enter (Mode requested) noexcept
{
    while (!tryEnter (requested))
        juce::Thread::yield();
}

void ConnectorLock::exit() noexcept
{
    const auto me = juce::Thread::getCurrentThreadId();
    const juce::SpinLock::ScopedLockType sl (stateLock);

    jassert (count.load() > 0);

    // The holder is forgotten as soon as it has left, not only with the last one out: a
    // thread that no longer holds the lock must not pass a structure change through
    // while others are still processing.
    if (holder == me && --holderDepth == 0)
        holder = nullptr;

    if (--count == 0)
    {
        mode = freeMode;
        holder = nullptr;
        holderDepth = 0;
    }
}

ConnectorLock::Mode ConnectorLock::getMode() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return mode;
}

} // namespace Quorvane
