#pragma once

// Test access to the router's delay wheel and clock. Only tests include this header; use
// it while the router thread is stopped.

#include "MidiRouter.h"

#include <functional>

namespace Quorvane
{

class MidiRouterTestHooks
{
public:
    static int getBucketSize (MidiRouter& router, int bucket)
    {
        return router.wheel.getSize (bucket & MidiRouter::indexMask);
    }

    static QuorvaneMessage getBucketMessage (MidiRouter& router, int bucket, int index)
    {
        return router.wheel.at (bucket & MidiRouter::indexMask, index).message;
    }

    /** Back to the state of a router that has never cycled: the clock not started, the wheel
        at position 0. The wheel must be empty. */
    static void resetClockAndWheel (MidiRouter& router)
    {
        jassert (!router.isThreadRunning() && router.getNumPendingDelayed() == 0);
        auto& clock = router.clock;
        clock.running = false;
        clock.cycleStartTicks = -1;
        clock.elapsedMs = -1.0;
        clock.wholeMs = -1;
        clock.fractionMs = 0.0;
        clock.lastTicks = -1;

        const Quorvane::RealtimeSpinLock::ScopedLockType sl (router.wheelLock);
        router.wheelPosition = 0;
    }

    /** How many times the wheel has given pages back to the system. */
    static int getNumPageReleases (MidiRouter& router) { return router.wheel.getNumPageReleases(); }

    static constexpr int bucketsPerRelease = DelayWheel<MidiRouter::QElement>::bucketsPerRelease;

    /** How many times the router thread has gone to sleep until a message is posted. */
    static int getNumSleeps (MidiRouter& router) { return router.numSleeps.load(); }

    /** Messages in the ring's slots that are still armed for the connector, wherever they
        lie; looks at every slot, whatever the ring's indices say. */
    static int countRingMessagesFor (MidiRouter& router, MidiConnector* connector)
    {
        auto& ring = router.ring;
        int count = 0;

        for (int i = 0; i < ring.getNumSlots(); ++i)
        {
            if (ring.states[(size_t) i].load() != MessageRing<MidiRouter::QElement>::fullSlot)
                continue;

            const auto& element = *ring.slot (i);

            if (element.destination == connector && element.type != MidiRouter::drop)
                ++count;
        }

        return count;
    }

    /** While it lives, a thread releasing held messages calls the function after it has taken
        one and before that one's chain runs. Make it while nothing is due for release. */
    class ScopedHeldMessageTakenHook
    {
    public:
        ScopedHeldMessageTakenHook (MidiRouter& routerToUse, std::function<void()> hook)
            : router (routerToUse) { router.heldMessageTakenHook = std::move (hook); }
        ~ScopedHeldMessageTakenHook() { router.heldMessageTakenHook = nullptr; }

        ScopedHeldMessageTakenHook (const ScopedHeldMessageTakenHook&) = delete;
        ScopedHeldMessageTakenHook& operator= (const ScopedHeldMessageTakenHook&) = delete;

    private:
        MidiRouter& router;
    };

    /** How long after its build a connector's held messages may still be released. Set it before
        the connectors it is meant for are built. */
    static void setHeldDrainMs (MidiRouter& router, int ms) { router.heldDrainMs = ms; }

    /** Snapshots of the ring's indices; these two may be read while the router runs. */
    static int getRingReadIndex (MidiRouter& router) { return router.ring.getReadIndex(); }
    static int getRingWriteIndex (MidiRouter& router) { return router.ring.getWriteIndex(); }
};

} // namespace Quorvane
