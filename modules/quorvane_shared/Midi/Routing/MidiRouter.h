#pragma once

// The realtime thread "MidiRouter" that delivers QuorvaneMessages to connectors, at once
// or after a delay in whole milliseconds, to a given connector or to the one registered
// under the message's destination address. Any thread may hand it a message: other
// threads go through a fixed ring of slots, delayed messages wait in a wheel of 1 ms
// buckets, and everything leaving the ring or the wheel is delivered on the router thread.
// The router is the first base of the application object (QuorvaneApp), which owns it;
// it starts its thread once the application object is built and stops it in its
// destructor. Once no message has
// waited for a while and no clock listener is registered, the thread sleeps until a message
// is posted.

#include "DelayWheel.h"
#include "MessageRing.h"
#include "QuorvaneMessage.h"
#include "ReentrantSpinLock.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Quorvane
{

class HeldRelease;
class MidiConnector;

class MidiRouter : public juce::Thread
{
public:
    enum TypeOfDestination : juce::int32
    {
        input = 0,  ///< deliver to the connector's input
        output = 1, ///< deliver to the connector's output
        drop = 2    ///< deliver nowhere
    };

    /** One message on its way, in a ring slot or a wheel bucket. Whether a ring slot is
        full is kept beside the slot, so untouched slots cost no memory. */
    struct QElement
    {
        QuorvaneMessage message;
        MidiConnector* destination = nullptr;
        TypeOfDestination type = input;
    };

    /** One message the router holds for a connector (MidiConnector keeps its own, in the order
        they came): what it came with, where in the connector it goes, and the thread that routed
        it. */
    struct HeldMessage
    {
        QuorvaneMessage message;
        TypeOfDestination type = input;
        juce::Thread::ThreadID sender = nullptr;
        bool beyondCaps = false; // held only as an end the connector may need (see HeldQueue)
    };

    /** The per-cycle time keeping. Whole milliseconds are credited to each cycle so that
        over many cycles they add up to the elapsed time; the remainder is carried over.
        Written by the cycling thread; listeners are called on it. */
    class Clock
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void clockTicked (Clock& clock) = 0;
        };

        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        bool isRunning() const noexcept { return running; }
        bool hasListeners() const;
        juce::int64 getCycleStartTicks() const noexcept { return cycleStartTicks; }
        double getElapsedMs() const noexcept { return elapsedMs; }
        int getWholeMs() const noexcept { return wholeMs; }
        double getFractionMs() const noexcept { return fractionMs; }
        juce::int64 getLastTicks() const noexcept { return lastTicks; }

    private:
        friend class MidiRouter;
        friend class MidiRouterTestHooks;

        /** Takes the clock reading of a new cycle; returns false for the first cycle. */
        bool advance (juce::int64 nowTicks) noexcept;

        /** After the router has slept: the time asleep is not credited, so nothing that
            arrives now counts it against its delay. */
        void resumeAt (juce::int64 nowTicks) noexcept;
        void callListeners();

        ReentrantSpinLock clockLock;
        juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;
        bool running = false;
        juce::int64 cycleStartTicks = -1;
        double elapsedMs = -1.0;
        int wholeMs = -1;
        double fractionMs = 0.0;
        juce::int64 lastTicks = -1;
        juce::Thread* threadToWake = nullptr; // the router's thread, woken for a new listener
    };

    static constexpr int numSlots = 32768;
    static constexpr int indexMask = numSlots - 1;
    static constexpr int roomPerBucket = 512;

    /** How many messages may wait for connectors being built: as many as the ring holds. */
    static constexpr int maxHeld = numSlots;

    /** How many may wait in all: what is routed to a whole connector behind its held messages
        also has a ring's room, so that it is lost only where the ring would lose it. */
    static constexpr int maxHeldInAll = maxHeld + numSlots;

    /** How long the router releases held messages in one cycle before it serves its ring and
        wheel again (it always finishes the chain under way). */
    static constexpr double releaseSliceMs = 1.0;

    /** How many of its own held messages, and for how long, a sender on a thread of its own
        releases in one call before its message (see registerConnectorBeingBuilt). */
    static constexpr int maxOwnHeldPerSend = 20;
    static constexpr double ownHeldMsPerSend = 50.0;

    /** How long after its build a connector's held messages may still be released: whatever of
        them is left then is dropped, each reported through bufferOverflow, when the release or a
        sender next comes to them, all but the ends the connector still needs (for each note and
        pedal whose last held message ends it, that end). MIDI held for seconds is worth less than
        a flow that is whole again, and a sender cannot be paced while its destination is built
        without waiting for the message thread, so a flood during the build of a connector with
        slow chains could otherwise be released for a minute. */
    static constexpr int maxHeldDrainMs = 2000;

    /** Cycles without anything to deliver (about a millisecond each) before the thread sleeps
        until a message is posted. */
    static constexpr int idleCyclesBeforeSleeping = 100;

    /** How long the thread sleeps before it gives the wheel's unused pages back: a router
        woken sooner finds its pages where it left them. */
    static constexpr int msAsleepBeforeReleasingPages = 250;

    /** Called at the start and the end of every cycle, on the cycling thread. Set them only
        while the thread is stopped. */
    std::function<void()> startHook;
    std::function<void()> endHook;

    /** Builds the ring and the wheel. The thread starts with realtime priority 9 (or at normal
        priority when the system refuses realtime scheduling) once the message thread has
        finished the task that builds the application object: started here, it would run
        through an object whose derived parts are still being built. Without a message
        manager the thread starts at once. Message thread. */
    MidiRouter();

    /** Stops the thread and waits for it without a limit: it may be inside an application's
        callback (a connector's, a clock listener's), and JUCE kills a thread that outlasts a
        limit, which ends the process. */
    ~MidiRouter() override;

    /** The cycle loop. Final: the router's cycle is not for derived classes to replace. */
    void run() final;

    /** Called on a producer's thread when its ring slot is still occupied; the message is lost. */
    virtual void bufferOverflow() {}

    /** Any thread. From another thread the message goes through the ring and is handled in the
        next cycle, even without delay; on the router thread a delayed message goes into the
        wheel and any other one is delivered at once. */
    void sendMessage (MidiConnector* destination, const QuorvaneMessage& message, const TypeOfDestination& type);

    /** Delivers at once on the calling thread: to the destination when given, otherwise by
        the message's destination address (with fallback addresses when it allows them). By
        address no lock of the router is held while the connector's chain runs, so its
        listeners may withdraw it, route further messages and register connectors. */
    void send (QuorvaneMessage message, MidiConnector* destination, const TypeOfDestination& type);

    /** Enters the connector under the key of the address, replacing any earlier entry. Any
        thread. Refused (it asserts) for a connector that has been withdrawn: nothing would take
        the entry out again before the connector is deleted. */
    void registerConnector (const QuorvaneAddress& address, MidiConnector* connector);

    /** As registerConnector, for a connector whose constructor is still running: what is routed
        to it by address from now on is held, not delivered and not sent to a fallback address,
        until connectorBuilt says it is whole. At most maxHeld messages wait for connectors being
        built; each one beyond is dropped and reported through bufferOverflow, on the thread that
        routed it. What is routed to a whole connector before its held messages have gone goes
        behind them, in a further ring's room (maxHeldInAll), lost only beyond that. A send call
        never waits for another thread's release and never runs another sender's messages: a
        sender on a thread of its own whose own messages are the first held releases a batch of
        them first (at most maxOwnHeldPerSend chains, ownHeldMsPerSend long), and its message runs
        at once only when nothing is held any more. A message that ends a note or lifts a pedal is
        held beyond the caps all the same, once for each note and pedal, so that no note is left
        sounding. Any thread; refused for a withdrawn connector, as registerConnector is. */
    void registerConnectorBeingBuilt (const QuorvaneAddress& address, MidiConnector* connector);

    /** The connector is whole: what was held for it is delivered in the order it came, by the
        router a slice at a time from its next cycle on, taking turns with the other connectors
        that have held messages, or by its senders (see registerConnectorBeingBuilt). What is
        still held maxHeldDrainMs after this call is dropped, each message reported through
        bufferOverflow, once the release or a sender comes to it, all but the ends the connector
        still needs; those go on, and then the connector takes its flow as one that had been whole
        all along. Any thread. */
    void connectorBuilt (MidiConnector* connector);

    /** The connector's constructor has nobody to finish it (the message loop has stopped): what
        was held for it, and whatever is routed to it by address from now on, is lost and
        reported through bufferOverflow, one call for each message, on the thread that routed or
        calls. Any thread; refused for a withdrawn connector, as registerConnector is. */
    void connectorNeverBuilt (MidiConnector* connector);

    /** Whether what is routed to the connector by address is still held for it. */
    bool isBeingBuilt (const MidiConnector* connector) const;

    /** Whether messages wait for a connector being built; a snapshot for other threads. */
    bool hasHeldMessages() const noexcept { return numHeld.load() > 0; }

    /** Removes the entry under the key of the address, but only while it still names this
        connector: a later connector registered at the same address keeps its entry. */
    void unregisterConnector (const QuorvaneAddress& address, MidiConnector* connector);

    MidiConnector* getRegisteredConnector (const QuorvaneAddress& address) const;

    /** Any thread: removes every address-map entry that names the connector, and no message
        for it that waits in the ring or the wheel will be delivered, neither one sent to it
        nor one whose destination address leads to it now. Waits while a message is being
        delivered from the ring or the wheel, so once it returns the router does not call the
        connector any more. What was held for it while it was being built is lost, each message
        reported through bufferOverflow. A connector calls it when it is withdrawn, and again
        when it is deleted if a message was handed to sendMessage for it after it was marked
        withdrawn: such a message is delivered (the connector refuses it) unless the second call
        disarms it. */
    void withdrawConnector (MidiConnector* connector);

    /** Snapshots for other threads: a message from another thread waits in the ring, and
        the number of messages waiting in the wheel. */
    bool isMessageWaitingInRing() const noexcept { return ring.isOccupiedAtReadPosition(); }
    int getNumPendingDelayed() const noexcept { return pendingDelayed.load(); }

    int getWheelPosition() const noexcept;
    const Clock& getClock() const noexcept { return clock; }
    Clock& getClock() noexcept { return clock; }

    /** True on the thread that is running the router's cycles. */
    bool isRouterThread() const noexcept;

    /** Starts the thread now, or again after a stop (realtime if allowed, else normal priority). */
    bool startRouterThread();

    /** Stops the thread (waiting up to timeoutMs, -1 without a limit; JUCE kills a thread that
        outlasts it, so give a limit only where every callback on the thread is quick), and a
        start still pending from construction will not happen; true once the thread has stopped. */
    bool stopRouterThread (int timeoutMs);

    /** Runs one cycle on the calling thread with the clock reading nowTicks (JUCE
        high-resolution ticks), without the closing sleep. Only while the thread is stopped:
        it lets tests and diagnostics step the router exactly. */
    void runOneCycleAt (juce::int64 nowTicks);

    /** Whether a cycle that started at startTicks and ended at endTicks sleeps 1 ms. */
    static bool cycleShouldSleep (juce::int64 startTicks, juce::int64 endTicks) noexcept;

    static double ticksToMs (juce::int64 ticks) noexcept;

    /** The bucket offset of a positive delay: rounded up, clamped to the int range. */
    static int delayToBucketOffset (double delayMs) noexcept;

private:
    friend class HeldRelease; // releases what is held under addressLock, reports losses, holds what comes behind
    friend class MidiRouterTestHooks;

    int runCycle (juce::int64 nowTicks); // the number of messages taken from the ring and the wheel
    bool hasWork() const;
    bool sleepUntilWorkArrives(); // true when it slept
    bool waitForWork (int timeoutMs);
    void releaseWheelPages();
    int stepWheel (int numMs);
    int deliverBucket (int bucket);
    int drainRing();
    int drainRingBatch(); // the number taken; fewer than a batch once the ring is empty
    void addToWheel (QElement element, double delayForBucket);
    MidiConnector* findConnectorFor (const QuorvaneAddress& address, bool allowFallback) const;
    /** Routes the message by address: at once, behind its connector's held messages, or held. */
    void routeByAddress (QuorvaneMessage& message, TypeOfDestination type);

    enum class Entry
    {
        refused,             ///< nothing entered: try again
        entered,             ///< the connector's lock is entered for the message's chain
        releaseOwnHeldFirst, ///< a release run is taken: the sender's own held messages go first
        heldOrLost,          ///< held behind what waits, or lost
    };

    /** Keep addressLock: enters the connector for the message, takes a release run of the
        sender's own held messages, or holds the message (drops it when it cannot wait). Drops
        what is past the drain deadline first, counting it in numPastDeadline. */
    Entry admit (QuorvaneMessage& message, MidiConnector& connector, TypeOfDestination type, int& numPastDeadline);
    /** Keep addressLock: holds the message behind the connector's held ones, or drops it beyond
        the cap when it is not an end the connector may need. */
    void holdOrDrop (QuorvaneMessage& message, MidiConnector& connector, TypeOfDestination type, int cap);
    bool hasHeldBacklog (const MidiConnector& connector) const noexcept; // keep addressLock

    bool refusesWithdrawn (const MidiConnector* connector) const; // keep addressLock; asserts
    int dropHeldFor (MidiConnector* connector);                   // keep addressLock; the number dropped
    int dropHeldPastDrainDeadline (MidiConnector& connector);     // keep addressLock; the number dropped
    void reportLost (int numLost);
    void disarmEverythingFor (MidiConnector* connector); // keep pendingLock and addressLock
    /** Whether the element would be delivered to the connector now. Keep addressLock. Inline:
        a withdrawal asks this of every message in a full ring, nearly all of them with a named
        destination. */
    bool leadsTo (const QElement& element, const MidiConnector* connector) const
    {
        if (element.destination != nullptr || element.type == drop)
            return element.destination == connector;

        return leadsByAddressTo (element, connector);
    }
    bool leadsByAddressTo (const QElement& element, const MidiConnector* connector) const; // keep addressLock

    // Messages the router takes from the ring under one holding of pendingLock: cheap per message,
    // and a connector being withdrawn waits for a handful of deliveries at most. Also the longest
    // run of one connector's held messages before the next connector's turn.
    static constexpr int messagesPerLock = 32;

    Clock clock;

    // Held on the router thread while it takes a message from the ring or the wheel and
    // delivers it, and while the wheel changes; held by withdrawConnector while it disarms a
    // connector's waiting messages. Re-entrant: a delivery may withdraw a connector. So the
    // listeners a delivery calls never wait for the message thread (see MidiConnector::Listener).
    //
    // The order of the router's locks: pendingLock before addressLock, in every path that takes
    // both (withdrawConnector, a delivery from the ring or the wheel that routes by address). A
    // thread that holds addressLock waits for no other lock of the router, runs no chain, and
    // neither waits for a connector's lock nor holds back for one: it only tries to enter.
    ReentrantSpinLock pendingLock;
    MessageRing<QElement> ring{ numSlots };
    DelayWheel<QElement> wheel{ numSlots, roomPerBucket };
    RealtimeSpinLock wheelLock;
    int wheelPosition = 0;
    std::atomic<int> pendingDelayed{ 0 };
    std::atomic<juce::Thread::ThreadID> cycleThread{ nullptr };
    std::atomic<int> numSleeps{ 0 }; // times the thread has waited for a message to be posted

    // Guards the map and what is held for connectors (MidiConnector::heldByRouter, heldReleaser).
    // A delivery by address holds it only to look the connector up and enter the connector's lock
    // for the chain, a release run only to take (or give back) up to a run of held messages and to
    // mark or unmark itself as the connector's releaser; the chains run outside it. A withdrawal
    // erases the entry (or drops the held messages) under it and then waits for those chains, and
    // on the message thread for the releaser's mark, which the run drops at its next step.
    juce::CriticalSection addressLock;
    std::map<juce::uint32, MidiConnector*> addressMap;

    // Connectors in the map whose constructors have not finished, and those that nobody will
    // finish; each keeps what is held for it in the order it came. Those whole with held messages
    // take turns in heldRelease, which releases them. Under addressLock.
    juce::Array<MidiConnector*> connectorsBeingBuilt;
    juce::Array<MidiConnector*> connectorsNeverBuilt;
    const std::unique_ptr<HeldRelease> heldRelease;
    std::atomic<int> numHeld{ 0 };

    // Tests only: called on a releasing thread after it took a held message and before its chain.
    std::function<void()> heldMessageTakenHook;
    // Tests only lengthen it: those of other matters release large holds slowly under sanitizers.
    std::atomic<int> heldDrainMs{ maxHeldDrainMs };

    void startOnceBuilt();
    void waitUntilCycling() const;

    std::atomic<bool> startPending{ false }; // the start posted by the constructor has not run yet

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiRouter)
    JUCE_DECLARE_NON_COPYABLE (MidiRouter)
};

} // namespace Quorvane
