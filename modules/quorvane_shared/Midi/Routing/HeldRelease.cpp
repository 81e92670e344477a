#include "HeldRelease.h"

#include "MidiConnector.h"

#include <array>

namespace Quorvane
{

namespace
{
    // How many release runs the calling thread is inside. A thread inside one holds what it routes
    // behind held messages instead of releasing more itself, so that one send call releases one batch.
    thread_local int releaseRunsOfThisThread = 0;
} // namespace

// On the router thread, for a slice at most, a run at a time: each connector's in the order they
// came, the connectors taking turns. One whose lock cannot be entered now (a structure change is in
// or waits) is passed over until a later cycle, which comes after the ring and the wheel have been
// served and, when the cycle was short, after the cycle's sleep.
int HeldRelease::releaseSlice()
{
    if (!heldReleaseDue.load())
        return 0;

    const auto endTicks = juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (MidiRouter::releaseSliceMs / 1000.0);
    auto numReleased = 0;

    while (auto* connector = takeNextTurn())
    {
        numReleased += releaseRun (*connector, MidiRouter::messagesPerLock, endTicks, nullptr);

        {
            const juce::ScopedLock sl (router.addressLock);
            endReleaseRun (*connector);
        }

        if (juce::Time::getHighResolutionTicks() >= endTicks)
            break;
    }

    return numReleased;
}

// Only looks whether the lock could be entered now: each chain enters it on its own.
MidiConnector* HeldRelease::takeNextTurn()
{
    const juce::ScopedLock sl (router.addressLock);

    for (int i = 0; i < connectorsToRelease.size(); ++i)
    {
        auto* connector = connectorsToRelease.getUnchecked (i);
        auto& lock = connector->getConnectorLock();

        // A sender that came for its own held messages during the router's last turn takes the
        // next one; the router comes back to the connector after that.
        if (connector->heldWantedBySender.exchange (false))
            continue;

        if (connector->heldReleaser.load() != nullptr || !lock.tryEnter (ConnectorLock::processingMode, ConnectorLock::Courtesy::letStructureFirst))
            continue;

        lock.exit();
        takeRun (*connector);
        connectorsToRelease.remove (i);
        connectorsToRelease.add (connector);
        return connector;
    }

    return nullptr;
}

void HeldRelease::takeRun (MidiConnector& connector)
{
    connector.heldWantedBySender = false;
    connector.heldReleaser = juce::Thread::getCurrentThreadId();
    ++releaseRunsOfThisThread;
}

// A sender on a thread of its own whose messages are the first held, and which is not inside a
// release already. The router's own thread serves its ring and wheel between its turns instead.
bool HeldRelease::hasOwnHeldInFront (const MidiConnector& connector) const
{
    const auto& held = connector.heldByRouter;
    return !router.isRouterThread() && releaseRunsOfThisThread == 0 && !held.isEmpty() && held.getFrontSender() == juce::Thread::getCurrentThreadId();
}

// The sender's own held messages, a bounded batch, and then its message: at once when nothing is
// held any more, behind the rest otherwise, which the router's turns release. Its pace is that of
// the batch's chains, so that it cannot outrun their release for long. False when the message must
// be routed again: the connector was withdrawn, or a structure change keeps it now.
bool HeldRelease::releaseOwnHeldFirst (QuorvaneMessage& message, MidiConnector& connector, TypeOfDestination type)
{
    const auto endTicks = juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (MidiRouter::ownHeldMsPerSend / 1000.0);
    releaseRun (connector, MidiRouter::maxOwnHeldPerSend, endTicks, juce::Thread::getCurrentThreadId());

    auto entered = false;
    auto routed = false;

    {
        const juce::ScopedLock sl (router.addressLock);

        if (!connector.withdrawn.load() && connector.heldByRouter.isEmpty())
        {
            entered = connector.getConnectorLock().tryEnter (ConnectorLock::processingMode, ConnectorLock::Courtesy::letStructureFirst);
            routed = entered;
        }
        else if (!connector.withdrawn.load())
        {
            router.holdOrDrop (message, connector, type, MidiRouter::maxHeldInAll);
            routed = true;
        }

        endReleaseRun (connector);
    }

    if (entered)
        connector.runEnteredByRouter (message, type);

    return routed;
}

// The run holds no entry into the connector's lock of its own: the first chain enters it as a
// delivery by address does, the next ones take over the entry of the one before, and each leaves it
// for the listener calls, so that a listener may wait for the message thread while that thread
// changes the connector's children. What keeps the connector while no chain is inside is the run's
// mark (heldReleaser), which its withdrawal on the message thread waits for. Held messages
// are taken up to a run at a time under addressLock; a structure change that waits for the connector
// ends the run (what was taken and not released goes back in front): the change waits for the chain
// under way alone. With a sender, only its own from the front.
int HeldRelease::releaseRun (MidiConnector& connector, int maxCount, juce::int64 endTicks, juce::Thread::ThreadID onlySender)
{
    std::array<HeldMessage, MidiRouter::messagesPerLock> taken;
    auto numReleased = 0;
    auto inside = false; // the last chain's entry, kept for the next one

    while (numReleased < maxCount)
    {
        const auto numTaken = takeHeld (connector, taken.data(), juce::jmin (MidiRouter::messagesPerLock, maxCount - numReleased), endTicks, onlySender);
        auto next = 0;

        for (; next < numTaken && (next == 0 || mayReleaseMore (connector, sliceEndToCheckAfter (next, endTicks))); ++next)
            if (!releaseTakenHeld (connector, taken[(size_t) next], inside))
                break;

        numReleased += next;

        if (next < numTaken)
            giveBackHeld (connector, taken.data() + next, numTaken - next);

        if (next < MidiRouter::messagesPerLock)
            break;
    }

    if (inside)
        connector.getConnectorLock().exit();

    return numReleased;
}

// Past the connector's drain deadline what is still held is dropped instead, all but the ends the
// connector still needs: the run then finds only those to take.
int HeldRelease::takeHeld (MidiConnector& connector, HeldMessage* taken, int maxCount, juce::int64 endTicks, juce::Thread::ThreadID onlySender)
{
    auto numTaken = 0;
    auto numPastDeadline = 0;

    {
        const juce::ScopedLock sl (router.addressLock);
        auto& held = connector.heldByRouter;
        numPastDeadline = router.dropHeldPastDrainDeadline (connector);

        if (mayReleaseMore (connector, endTicks))
            while (numTaken < maxCount && !held.isEmpty() && (onlySender == nullptr || held.getFrontSender() == onlySender))
                taken[numTaken++] = held.takeFront();

        router.numHeld -= numTaken;

        if (held.isEmpty())
            held.drainDeadlineTicks = 0; // drained in time: what comes later has no deadline
    }

    router.reportLost (numPastDeadline);
    return numTaken;
}

// Reading the clock costs about as much as a short chain. The slice's end is looked at after each
// of the first two chains of a batch and then after every fourth: a run of slow chains still stops
// after one, and one of short chains goes past the slice by at most three of them.
juce::int64 HeldRelease::sliceEndToCheckAfter (int numReleasedOfBatch, juce::int64 endTicks)
{
    return numReleasedOfBatch <= 2 || numReleasedOfBatch % 4 == 0 ? endTicks : 0;
}

bool HeldRelease::mayReleaseMore (MidiConnector& connector, juce::int64 endTicks) const
{
    const auto sliceIsOver = [endTicks]
    { return endTicks > 0 && juce::Time::getHighResolutionTicks() >= endTicks; };

    return !connector.withdrawn.load() && !connector.heldWantedBySender.load() && connector.getConnectorLock().getNumStructureWaiters() == 0 && !sliceIsOver();
}

// In front again, in their order: nobody else takes the connector's held messages while this
// thread's run lasts. Those of a connector withdrawn meanwhile are lost instead, and reported, as
// the withdrawal reports the held ones it dropped.
void HeldRelease::giveBackHeld (MidiConnector& connector, HeldMessage* first, int count)
{
    {
        const juce::ScopedLock sl (router.addressLock);

        if (!connector.withdrawn.load())
        {
            connector.heldByRouter.giveBack (first, count);
            router.numHeld += count;
            return;
        }
    }

    router.reportLost (count);
}

// Entered as a delivery by address is, before the hook: a structure change that comes meanwhile
// waits for this chain. The chain's entry stays for the next one (inside), as the run stops before
// a chain when a change waits: the chain leaves it for its listener calls all the same, as it is the
// only entry of this thread. False when the entry is refused (a structure change waits and goes
// first): the message goes back. Lost, and reported, when its connector was withdrawn since it was
// taken.
bool HeldRelease::releaseTakenHeld (MidiConnector& connector, const HeldMessage& taken, bool& inside)
{
    if (!inside && !connector.getConnectorLock().tryEnter (ConnectorLock::processingMode, ConnectorLock::Courtesy::letStructureFirst))
        return false;

    inside = true;

    if (router.heldMessageTakenHook)
        router.heldMessageTakenHook();

    if (!connector.runEnteredByRouter (taken.message, taken.type, MidiConnector::AfterChain::stayInside))
        router.bufferOverflow();

    return true;
}

// Keep addressLock. The mark goes last: a deletion waiting for it may go on at once.
void HeldRelease::endReleaseRun (MidiConnector& connector)
{
    --releaseRunsOfThisThread;
    updateTurnOf (connector);
    connector.heldReleaser = nullptr;
}

void HeldRelease::updateTurnOf (MidiConnector& connector)
{
    const auto due = !connector.heldByRouter.isEmpty() && !connector.withdrawn.load() && !router.connectorsBeingBuilt.contains (&connector);

    if (due)
        connectorsToRelease.addIfNotAlreadyThere (&connector);
    else
        connectorsToRelease.removeFirstMatchingValue (&connector);

    heldReleaseDue = !connectorsToRelease.isEmpty();
}

} // namespace Quorvane
