#pragma once

// The release of what the router holds for connectors once they are whole: the turns in which the
// router's thread releases it a slice at a time, the connectors taking turns, and the bounded batch
// of its own held messages a sender releases in front of its message. The router owns one
// (MidiRouter::heldRelease) and calls it; it keeps the turns, and it works under the router's
// addressLock on the connectors' held queues (MidiConnector::heldByRouter) and release marks
// (heldReleaser, heldWantedBySender).
//
// Threads: releaseSlice runs on the router's thread, once a cycle, and takes each turn's run itself.
// A sender's thread, routing by address, asks hasOwnHeldInFront and takes its run (takeRun) under
// addressLock, then calls releaseOwnHeldFirst after leaving it. updateTurnOf runs under addressLock on
// any thread that changes what is held. It has no lock of its own: held messages are taken and
// given back under addressLock, and their chains run outside it, the first entering the connector's
// lock as a delivery by address does and each next one taking over the entry of the one before.

#include "MidiRouter.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace Quorvane
{

class MidiConnector;

class HeldRelease
{
public:
    using HeldMessage = MidiRouter::HeldMessage;
    using TypeOfDestination = MidiRouter::TypeOfDestination;

    explicit HeldRelease (MidiRouter& routerToServe)
        : router (routerToServe) {}

    /** Whether some connector waits for its turn; a snapshot for other threads. */
    bool isDue() const noexcept { return heldReleaseDue.load(); }

    /** On the router thread, for a slice; the number released. */
    int releaseSlice();

    /** Keep addressLock: marks the calling thread as the one releasing the connector's held
        messages. Nobody else takes them until endReleaseRun. */
    void takeRun (MidiConnector& connector);

    /** Keep addressLock: whether the calling thread is a sender whose own messages are the first
        held, and which is not inside a release already. */
    bool hasOwnHeldInFront (const MidiConnector& connector) const;

    /** Releases a batch of the sender's own held messages, then routes its message; false when it
        must be routed again. Inside the run taken by takeRun; ends it. */
    bool releaseOwnHeldFirst (QuorvaneMessage& message, MidiConnector& connector, TypeOfDestination type);

    /** Keep addressLock: gives the connector a turn while it has held messages to release, and
        takes it away when it has none. */
    void updateTurnOf (MidiConnector& connector);

private:
    /** The next connector in turn whose held messages nobody releases and whose lock could be
        entered now, its release run taken; nullptr when none. Takes addressLock. */
    MidiConnector* takeNextTurn();
    /** Releases up to maxCount of the connector's held messages one after another (only those of
        onlySender from the front, unless it is nullptr), taken up to messagesPerLock at a time
        under addressLock, the first chain entering the connector's lock and each next one taking
        over the entry of the one before; stops early when the connector is withdrawn, a structure
        change waits for it, the clock passes endTicks (0: no limit), or a sender asks for its own
        held messages. The number released. */
    int releaseRun (MidiConnector& connector, int maxCount, juce::int64 endTicks, juce::Thread::ThreadID onlySender);
    /** Takes up to maxCount from the front of the connector's held messages, none when the run
        must stop; how many. Takes addressLock. */
    int takeHeld (MidiConnector& connector, HeldMessage* taken, int maxCount, juce::int64 endTicks, juce::Thread::ThreadID onlySender);
    bool mayReleaseMore (MidiConnector& connector, juce::int64 endTicks) const;
    static juce::int64 sliceEndToCheckAfter (int numReleasedOfBatch, juce::int64 endTicks);
    void giveBackHeld (MidiConnector& connector, HeldMessage* first, int count);              // takes addressLock
    bool releaseTakenHeld (MidiConnector& connector, const HeldMessage& taken, bool& inside); // false: refused, give it back
    void endReleaseRun (MidiConnector& connector);                                            // keep addressLock

    MidiRouter& router;

    // Connectors whole with held messages take turns here, the one whose run was taken last at the
    // back; one that cannot be entered now keeps its place until later. Under addressLock.
    juce::Array<MidiConnector*> connectorsToRelease;
    std::atomic<bool> heldReleaseDue{ false }; // connectorsToRelease is not empty

    JUCE_DECLARE_NON_COPYABLE (HeldRelease)
};

} // namespace Quorvane
