#include "ConnectorLock.h"

#include "SpinWaiting.h"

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
    const auto holdsBack = courtesy == Courtesy::letStructureFirst && structureWaiters > 0 && myDepth == 0;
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

    ++mine->depth;

    if (requested == structureMode && mine->structureFrom == 0)
    {
        mine->structureFrom = mine->depth;
        structureHeld = true;
    }

    ++count;
    return true;
}

void ConnectorLock::enter (Mode requested) noexcept
{
    if (requested == structureMode)
        enterForStructure();
    else
        enterForProcessing();
}

void ConnectorLock::enterForStructure() noexcept
{
    if (tryEnter (structureMode))
        return;

    changeStructureWaiters (1);

    while (!tryEnter (structureMode))
        yieldWhileSpinning();

    changeStructureWaiters (-1);
}

void ConnectorLock::enterForProcessing() noexcept
{
    auto courtesy = Courtesy::letStructureFirst;
    Patience patience (structureWaitPatienceMs);

    while (!tryEnter (processingMode, courtesy))
    {
        if (courtesy != Courtesy::none && patience.isOver())
            courtesy = Courtesy::none;

        yieldWhileSpinning();
    }
}

void ConnectorLock::changeStructureWaiters (int delta) noexcept
{
    const RealtimeSpinLock::ScopedLockType sl (stateLock);
    structureWaiters += delta;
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

    if (--mine->depth == 0)
        mine->thread = nullptr;

    while (usedHolders > 0 && holders[(size_t) usedHolders - 1].depth == 0)
        --usedHolders;

    --count;
}

ConnectorLock::Mode ConnectorLock::getMode() const noexcept
{
    const RealtimeSpinLock::ScopedLockType sl (stateLock);

    if (structureHeld)
        return structureMode;

    return count.load() > 0 ? processingMode : freeMode;
}

} // namespace Quorvane
