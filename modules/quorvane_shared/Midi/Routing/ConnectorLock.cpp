#include "ConnectorLock.h"

#include "SpinWaiting.h"

#include <utility>

namespace Quorvane
{

ConnectorLock::Holder* ConnectorLock::findHolder (juce::Thread::ThreadID thread) noexcept
{
    for (int i = 0; i < usedHolders; ++i)
        if (holders[(size_t) i].depth > 0 && holders[(size_t) i].thread == thread)
            return &holders[(size_t) i];

    return nullptr;
}

ConnectorLock::Holder* ConnectorLock::findFreeHolder() noexcept
{
    for (int i = 0; i < usedHolders; ++i)
        if (holders[(size_t) i].depth == 0)
            return &holders[(size_t) i];

    if (usedHolders < maxThreads)
        return &holders[(size_t) usedHolders++];

    return nullptr;
}

bool ConnectorLock::tryEnter (Mode requested) noexcept
{
    return tryEnter (requested, Courtesy::none);
}

bool ConnectorLock::tryEnter (Mode requested, Courtesy courtesy) noexcept
{
    const auto me = juce::Thread::getCurrentThreadId();
    const RealtimeSpinLock::ScopedLockType sl (stateLock);

    auto* mine = findHolder (me);
    const auto myDepth = mine != nullptr ? mine->depth : 0;

    // Structure mode belongs to one thread alone; processing is shared by everyone outside
    // a structure change, and by the thread making it. A thread already inside never holds
    // back: the change it would let first is waiting for it to leave.
    const auto arrivesDuringSpell = requested == processingMode && myDepth == 0 && structureWaiters > 0 && isHoldingBack();
    const auto holdsBack = courtesy == Courtesy::letStructureFirst && arrivesDuringSpell;
    const auto mayEnter = requested == structureMode ? count.load() == myDepth
                                                     : (!structureHeld || myDepth > 0) && !holdsBack;

    if (!mayEnter)
        return false;

    if (mine == nullptr)
    {
        mine = findFreeHolder();

        if (mine == nullptr)
            return false;

        mine->thread = me;
    }

    // One that does not hold back (tryEnter) while a spell runs is waited for like those inside
    // when it began. Only a thread new inside can arrive during one.
    if (myDepth == 0)
    {
        mine->awaitedBySpell = arrivesDuringSpell;
        awaitedBySpell += arrivesDuringSpell ? 1 : 0;
    }

    ++mine->depth;

    if (requested == structureMode && mine->structureFrom == 0)
    {
        mine->structureFrom = mine->depth;
        structureHeld = true;
    }

    ++count;
    return true;
}

bool ConnectorLock::enter (Mode requested) noexcept
{
    if (requested == structureMode)
        return enterForStructure();

    // How long to hold back is the lock's business (the spell of the waiting change), not this
    // thread's: a thread that comes back for every message must not start a spell of its own
    // each time.
    while (!tryEnter (processingMode, Courtesy::letStructureFirst))
        yieldWhileSpinning();

    return true;
}

// A thread inside in processing mode would wait for the others to leave while they, arriving or
// waiting for a change of their own, may wait for it: it is refused.
bool ConnectorLock::enterForStructure() noexcept
{
    if (refusesStructureToCurrentThread())
    {
        jassertfalse;
        return false;
    }

    if (tryEnter (structureMode))
        return true;

    startWaitingForStructure();

    while (!tryEnter (structureMode))
        yieldWhileSpinning();

    const RealtimeSpinLock::ScopedLockType sl (stateLock);
    --structureWaiters; // the holders' marks are looked at only while a change waits
    return true;
}

bool ConnectorLock::refusesStructureToCurrentThread() const noexcept
{
    const RealtimeSpinLock::ScopedLockType sl (stateLock);
    const auto* mine = const_cast<ConnectorLock*> (this)->findHolder (juce::Thread::getCurrentThreadId());
    return mine != nullptr && mine->structureFrom == 0;
}

// The threads inside now are the ones the change waits for.
void ConnectorLock::startWaitingForStructure() noexcept
{
    const RealtimeSpinLock::ScopedLockType sl (stateLock);
    ++structureWaiters;
    beginHoldBackSpell();
}

// Keep stateLock.
void ConnectorLock::beginHoldBackSpell() noexcept
{
    holdBackEndsMs = juce::Time::getMillisecondCounterHiRes() + structureWaitPatienceMs;
    awaitedBySpell = 0;

    for (int i = 0; i < usedHolders; ++i)
    {
        auto& holder = holders[(size_t) i];
        holder.awaitedBySpell = holder.depth > 0;
        awaitedBySpell += holder.awaitedBySpell ? 1 : 0;
    }
}

// Keep stateLock. Once the threads the spell waited for have left, nothing but the change's own
// turn on a processor is left to wait for, so arrivals hold back until it has got in. The clock
// is read only while a change waits.
bool ConnectorLock::isHoldingBack() const noexcept
{
    return awaitedBySpell == 0 || juce::Time::getMillisecondCounterHiRes() < holdBackEndsMs;
}

void ConnectorLock::exit() noexcept
{
    const auto me = juce::Thread::getCurrentThreadId();
    const RealtimeSpinLock::ScopedLockType sl (stateLock);

    auto* mine = findHolder (me);
    jassert (mine != nullptr);

    if (mine == nullptr)
        return;

    if (mine->depth == mine->structureFrom)
    {
        mine->structureFrom = 0;
        structureHeld = false;
    }

    --count;

    // Gone for good. When the last thread the spell waited for has gone, a new spell waits for
    // those that came in after an ended one; the change gets in at its next attempt when there
    // are none.
    if (--mine->depth == 0)
    {
        mine->thread = nullptr;

        if (structureWaiters > 0 && std::exchange (mine->awaitedBySpell, false) && --awaitedBySpell == 0)
            beginHoldBackSpell();
    }

    while (usedHolders > 0 && holders[(size_t) usedHolders - 1].depth == 0)
        --usedHolders;
}

ConnectorLock::Mode ConnectorLock::getMode() const noexcept
{
    const RealtimeSpinLock::ScopedLockType sl (stateLock);

    if (structureHeld)
        return structureMode;

    return count.load() > 0 ? processingMode : freeMode;
}

bool ConnectorLock::isEnteredByCurrentThread() const noexcept
{
    const RealtimeSpinLock::ScopedLockType sl (stateLock);
    return const_cast<ConnectorLock*> (this)->findHolder (juce::Thread::getCurrentThreadId()) != nullptr;
}

// Without stateLock: a release of held messages asks before each chain.
int ConnectorLock::getNumStructureWaiters() const noexcept
{
    return structureWaiters.load (std::memory_order_relaxed);
}

} // namespace Quorvane
