#pragma once

// The realtime thread "MidiRouter" that delivers QuorvaneMessages to connectors, at once
// or after a delay in whole milliseconds, to a given connector or to the one registered
// under the message's destination address. Any thread may hand it a message: other
// threads go through a fixed ring of slots, delayed messages wait in a wheel of 1 ms
// buckets, and everything leaving the ring or the wheel is delivered on the router thread.
// The router is the first base of the application object (QuorvaneApp), which owns it;
// it starts its thread at construction and stops it in its destructor. Once no message has
// waited for a while and no clock listener is registered, the thread sleeps until a message
// is posted.

#include "DelayWheel.h"
#include "MessageRing.h"
#include "QuorvaneMessage.h"
#include "ReentrantSpinLock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>

namespace Quorvane
{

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

    /** Cycles without anything to deliver (about a millisecond each) before the thread sleeps
        until a message is posted. */
    static constexpr int idleCyclesBeforeSleeping = 100;

    /** Called at the start and the end of every cycle, on the cycling thread. Set them only
        while the thread is stopped. */
    std::function<void()> startHook;
    std::function<void()> endHook;

    /** Builds the ring and the wheel, then starts the thread with realtime priority 9, or at
        normal priority when the system refuses realtime scheduling. */
    MidiRouter();

    /** Stops the thread (waiting up to 100 ms). */
    ~MidiRouter() override;

    /** The cycle loop. Final: the thread starts inside this constructor, before any derived
        part exists, so no derived class may take over the thread's entry. */
    void run() final;

    /** Called on a producer's thread when its ring slot is still occupied; the message is lost. */
    virtual void bufferOverflow() {}

    /** Any thread. From another thread the message goes through the ring and is handled in the
        next cycle, even without delay; on the router thread a delayed message goes into the
        wheel and any other one is delivered at once. */
    void sendMessage (MidiConnector* destination, const QuorvaneMessage& message, const TypeOfDestination& type);

    /** Delivers at once on the calling thread: to the destination when given, otherwise by
        the message's destination address (with fallback addresses when it allows them). */
    void send (QuorvaneMessage message, MidiConnector* destination, const TypeOfDestination& type);

    /** Enters the connector under the key of the address, replacing any earlier entry. Any
        thread; waits while a message is being delivered by address. */
    void registerConnector (const QuorvaneAddress& address, MidiConnector* connector);

    /** Removes the entry under the key of the address, but only while it still names this
        connector: a later connector registered at the same address keeps its entry. */
    void unregisterConnector (const QuorvaneAddress& address, MidiConnector* connector);

    MidiConnector* getRegisteredConnector (const QuorvaneAddress& address) const;

    /** Any thread: no message for the connector that waits in the ring or the wheel will be
        delivered. Waits while a message is being delivered from the ring or the wheel, so
        once it returns the router does not call the connector any more. A connector calls it
        when it is destroyed. Messages handed over for it after this call are the caller's
        fault, as is any other call on a connector that is being destroyed. */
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

    /** Starts the thread again after stopThread (realtime if allowed, else normal priority). */
    bool startRouterThread();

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
    friend class MidiRouterTestHooks;

    void runCycle (juce::int64 nowTicks);
    bool hasWork() const;
    bool sleepUntilWorkArrives(); // true when it slept
    void stepWheel (int numMs);
    void deliverBucket (int bucket);
    void drainRing();
    bool drainRingBatch(); // false once the ring is empty
    void addToWheel (QElement element, double delayForBucket);
    void deliver (const QuorvaneMessage& message, MidiConnector& connector, TypeOfDestination type);
    MidiConnector* findConnectorFor (const QuorvaneAddress& address, bool allowFallback) const;

    Clock clock;

    // Held on the router thread while it takes a message from the ring or the wheel and
    // delivers it, and while the wheel changes; held by withdrawConnector while it disarms a
    // connector's waiting messages. Re-entrant: a delivery may destroy a connector.
    ReentrantSpinLock pendingLock;
    MessageRing<QElement> ring{ numSlots };
    DelayWheel<QElement> wheel{ numSlots, roomPerBucket };
    juce::SpinLock wheelLock;
    int wheelPosition = 0;
    std::atomic<int> pendingDelayed{ 0 };
    std::atomic<juce::Thread::ThreadID> cycleThread{ nullptr };

    // Guards the map against registration while a message is delivered by address. Held
    // through that delivery, so a connector cannot leave the map while it is being called;
    // re-entrant, so a delivery may register or route further messages.
    juce::CriticalSection addressLock;
    std::map<juce::uint32, MidiConnector*> addressMap;

    JUCE_DECLARE_NON_COPYABLE (MidiRouter)
};

} // namespace Quorvane
