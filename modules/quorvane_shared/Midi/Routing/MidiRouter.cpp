#include "MidiRouter.h"

#include "HeldRelease.h"
#include "MidiConnector.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Quorvane
{

//==============================================================================
void MidiRouter::Clock::addListener (Listener* listener)
{
    {
        const ReentrantSpinLock::ScopedLockType sl (clockLock);
        listeners.add (listener);
    }

    // A sleeping router must start ticking again.
    if (threadToWake != nullptr)
        threadToWake->notify();
}

void MidiRouter::Clock::removeListener (Listener* listener)
{
    const ReentrantSpinLock::ScopedLockType sl (clockLock);
    listeners.remove (listener);
}

bool MidiRouter::Clock::hasListeners() const
{
    const ReentrantSpinLock::ScopedLockType sl (clockLock);
    return !listeners.isEmpty();
}

void MidiRouter::Clock::resumeAt (juce::int64 nowTicks) noexcept
{
    if (running)
        lastTicks = nowTicks;
}

bool MidiRouter::Clock::advance (juce::int64 nowTicks) noexcept
{
    cycleStartTicks = nowTicks;

    if (!running)
    {
        lastTicks = nowTicks;
        elapsedMs = 0.0;
        wholeMs = 0;
        fractionMs = 0.0;
        running = true;
        return false;
    }

    elapsedMs = ticksToMs (nowTicks - lastTicks);

    // Round half to even (the default floating-point rounding mode), so that a steady
    // half-millisecond remainder is credited alternately up and down.
    const auto credited = std::nearbyint (fractionMs + elapsedMs);
    wholeMs = (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), credited);
    fractionMs = fractionMs + elapsedMs - wholeMs;
    lastTicks = nowTicks;
    return true;
}

void MidiRouter::Clock::callListeners()
{
    const ReentrantSpinLock::ScopedLockType sl (clockLock);
    listeners.call ([this] (Listener& l)
                    { l.clockTicked (*this); });
}

//==============================================================================
MidiRouter::MidiRouter()
    : juce::Thread ("MidiRouter"),
      heldRelease (std::make_unique<HeldRelease> (*this))
{
    clock.threadToWake = this;
    startOnceBuilt();
}

void MidiRouter::startOnceBuilt()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        startRouterThread();
        return;
    }

    startPending = true;
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<MidiRouter> (this)]
                                     {
        if (auto* router = weakThis.get())
            if (router->startPending.exchange (false))
                router->startRouterThread(); });
}

bool MidiRouter::stopRouterThread (int timeoutMs)
{
    startPending = false;
    return stopThread (timeoutMs);
}

MidiRouter::~MidiRouter()
{
    stopThread (-1);
}

bool MidiRouter::startRouterThread()
{
    startPending = false;

    juce::Thread::RealtimeOptions options;
    options.priority = 9;

    // Without the privilege for realtime scheduling the router must still run: a late
    // message is better than none.
    if (startRealtimeThread (options) || startThread())
    {
        waitUntilCycling();
        return true;
    }

    // Nothing would be delivered any more: say so rather than fail silently.
    juce::Logger::writeToLog ("MidiRouter: the router thread could not be started");
    jassertfalse;
    return false;
}

void MidiRouter::waitUntilCycling() const
{
    // The thread entered run() through this object's virtual table before it marks itself
    // as cycling; seeing the mark here orders that entry before anything this thread does
    // next, the teardown of the derived parts included.
    while (cycleThread.load() == nullptr && isThreadRunning())
        juce::Thread::yield();
}

double MidiRouter::ticksToMs (juce::int64 ticks) noexcept
{
    // Multiplying first keeps whole tick counts exact (500 µs is exactly 0.5 ms), which
    // matters for the rounding of half milliseconds.
    return (double) ticks * 1000.0 / (double) juce::Time::getHighResolutionTicksPerSecond();
}

bool MidiRouter::cycleShouldSleep (juce::int64 startTicks, juce::int64 endTicks) noexcept
{
    return ticksToMs (endTicks - startTicks) < 1.0;
}

int MidiRouter::delayToBucketOffset (double delayMs) noexcept
{
    const auto roundedUp = std::ceil (delayMs);

    if (!(roundedUp < (double) std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();

    return juce::jmax (1, (int) roundedUp);
}

bool MidiRouter::isRouterThread() const noexcept
{
    return cycleThread.load() == juce::Thread::getCurrentThreadId();
}

int MidiRouter::getWheelPosition() const noexcept
{
    const RealtimeSpinLock::ScopedLockType sl (wheelLock);
    return wheelPosition;
}

//==============================================================================
void MidiRouter::run()
{
    cycleThread = juce::Thread::getCurrentThreadId();
    auto wokeUp = false;
    auto idleCycles = 0;

    while (!threadShouldExit())
    {
        const auto cycleStart = juce::Time::getHighResolutionTicks();

        if (std::exchange (wokeUp, false))
            clock.resumeAt (cycleStart);

        const auto numTaken = runCycle (cycleStart);

        // A cycle that delivered something was busy, even when it left nothing behind.
        idleCycles = (numTaken > 0 || hasWork()) ? 0 : idleCycles + 1;

        // Only after a while without work: a burst handed over message by message must find
        // the thread awake, so that its producers never have to wake it.
        if (idleCycles >= idleCyclesBeforeSleeping)
        {
            wokeUp = sleepUntilWorkArrives();
            idleCycles = 0;
        }
        else if (cycleShouldSleep (cycleStart, juce::Time::getHighResolutionTicks()))
        {
            juce::Thread::sleep (1);
        }
    }

    cycleThread = nullptr;
}

bool MidiRouter::hasWork() const
{
    return ring.isOccupiedAtReadPosition() || pendingDelayed.load() > 0 || heldRelease->isDue() || clock.hasListeners();
}

bool MidiRouter::sleepUntilWorkArrives()
{
    // The ring's producers wake this thread once it is marked asleep; a new clock listener
    // and a request to stop wake it through the thread's own event, which stays set when it
    // comes before the wait.
    if (!ring.prepareToSleep())
        return false;

    const auto sleeps = !hasWork() && !threadShouldExit();

    if (sleeps)
    {
        ++numSleeps;

        // The wheel's pages go back only after a while asleep, never on the way to sleep: a
        // message posted now must not wait for the system calls, and a short nap keeps them.
        if (!waitForWork (msAsleepBeforeReleasingPages))
        {
            releaseWheelPages();
            waitForWork (-1);
        }
    }

    ring.finishSleeping();
    return sleeps;
}

bool MidiRouter::waitForWork (int timeoutMs)
{
    return hasWork() || threadShouldExit() || wait (timeoutMs);
}

void MidiRouter::releaseWheelPages()
{
    const ReentrantSpinLock::ScopedLockType sl (pendingLock);
    wheel.releaseAllGroups();
}

void MidiRouter::runOneCycleAt (juce::int64 nowTicks)
{
    jassert (!isThreadRunning());

    const auto previous = cycleThread.exchange (juce::Thread::getCurrentThreadId());
    runCycle (nowTicks);
    cycleThread = previous;
}

int MidiRouter::runCycle (juce::int64 nowTicks)
{
    if (startHook)
        startHook();

    auto numTaken = heldRelease->releaseSlice();

    if (clock.advance (nowTicks))
    {
        clock.callListeners();
        numTaken += stepWheel (clock.wholeMs);
    }

    numTaken += drainRing();

    if (endHook)
        endHook();

    return numTaken;
}

//==============================================================================
int MidiRouter::stepWheel (int numMs)
{
    if (numMs <= 0)
        return 0;

    int first = 0;
    int numDelivered = 0;

    {
        const RealtimeSpinLock::ScopedLockType sl (wheelLock);
        first = wheelPosition;
        wheelPosition = (int) (((juce::int64) first + numMs) & indexMask);
    }

    // After a stall of a whole lap or more every bucket is due, once.
    const auto numBuckets = juce::jmin (numMs, numSlots);

    for (int i = 0; i < numBuckets; ++i)
    {
        const auto bucket = (first + i) & indexMask;
        numDelivered += deliverBucket (bucket);

        if (DelayWheel<QElement>::endsGroup (bucket))
        {
            const ReentrantSpinLock::ScopedLockType sl (pendingLock);
            wheel.releaseGroup (DelayWheel<QElement>::groupOf (bucket));
        }
    }

    return numDelivered;
}

int MidiRouter::deliverBucket (int bucket)
{
    const auto numDue = wheel.getSize (bucket);

    if (numDue == 0)
        return 0;

    // Latest first. A delivery may append to this very bucket (a delay of a whole lap);
    // such newcomers sit behind numDue and wait for the next lap.
    for (int i = numDue - 1; i >= 0; --i)
    {
        const ReentrantSpinLock::ScopedLockType sl (pendingLock);
        auto element = wheel.at (bucket, i);
        element.message.delayMs = 0.0;
        --pendingDelayed;
        send (std::move (element.message), element.destination, element.type);
    }

    const ReentrantSpinLock::ScopedLockType sl (pendingLock);
    wheel.removeFirst (bucket, numDue);
    return numDue;
}

int MidiRouter::drainRing()
{
    auto numTaken = 0;

    for (auto numInBatch = messagesPerLock; numInBatch == messagesPerLock; numTaken += numInBatch)
        numInBatch = drainRingBatch();

    return numTaken;
}

int MidiRouter::drainRingBatch()
{
    const ReentrantSpinLock::ScopedLockType sl (pendingLock);

    for (int i = 0; i < messagesPerLock; ++i)
    {
        auto* slot = ring.front();

        if (slot == nullptr)
            return i;

        auto element = std::move (*slot);
        auto& message = element.message;

        if (message.delayMs > 0.0)
            message.delayMs -= clock.elapsedMs;

        if (message.delayMs <= 0.0)
            send (std::move (message), element.destination, element.type);
        else if (message.delayMs > 0.0)
            addToWheel (std::move (element), message.delayMs);
        // a delay that is not a number is dropped

        ring.popFront();
    }

    return messagesPerLock;
}

void MidiRouter::addToWheel (QElement element, double delayForBucket)
{
    const ReentrantSpinLock::ScopedLockType pending (pendingLock);
    ++pendingDelayed;
    const auto bucket = (int) (((juce::int64) delayToBucketOffset (delayForBucket) + getWheelPosition()) & indexMask);
    wheel.append (bucket, std::move (element));
}

//==============================================================================
void MidiRouter::sendMessage (MidiConnector* destination, const QuorvaneMessage& message, const TypeOfDestination& type)
{
    if (!isRouterThread())
    {
        if (!ring.push ({ message, destination, type }, [this]
                        { notify(); }))
        {
            bufferOverflow();
            return;
        }
    }
    else if (message.delayMs > 0.0)
    {
        addToWheel ({ message, destination, type }, message.delayMs);
    }
    else
    {
        send (message, destination, type);
        return;
    }

    // Read after the message got in: a disarm that it came after (in the ring's order of
    // claims, or of pendingLock for the wheel) followed the mark, so it is seen here.
    if (destination != nullptr && destination->withdrawn.load (std::memory_order_relaxed))
        destination->handedOverSinceWithdrawal = true;
}

void MidiRouter::send (QuorvaneMessage message, MidiConnector* destination, const TypeOfDestination& type)
{
    if (type == drop)
        return;

    if (destination != nullptr)
        type == output ? destination->sendMessageToOutput (message) : destination->sendMessageToInput (message);
    else if (message.destinationAddress.AppId == QuorvaneAddress::routableAppId)
        routeByAddress (message, type);
}

// The entry, made while the map names the connector, keeps its withdrawal waiting for the chain.
// Nobody waits for a connector under addressLock: refused (a structure change is in, or waits and
// goes first), the sender leaves the lock and looks it up again, as it may be gone by then. Nor
// does a sender wait for another thread's release: what it routes to a connector with held
// messages goes behind them, unless the first of them are its own, which it releases itself, a
// bounded batch of them (see HeldRelease::releaseOwnHeldFirst).
void MidiRouter::routeByAddress (QuorvaneMessage& message, TypeOfDestination type)
{
    const auto address = std::exchange (message.destinationAddress, {});
    const auto allowFallback = message.hasFlag (QuorvaneMessage::fallbackRouting);

    for (;; yieldWhileSpinning())
    {
        MidiConnector* connector = nullptr;
        auto entry = Entry::heldOrLost;
        auto numPastDeadline = 0;

        {
            const juce::ScopedLock sl (addressLock);
            connector = findConnectorFor (address, allowFallback);

            if (connector == nullptr)
                return;

            entry = admit (message, *connector, type, numPastDeadline);
        }

        if (numPastDeadline > 0)
            reportLost (numPastDeadline);

        if (entry == Entry::heldOrLost)
            return;

        if (entry == Entry::entered)
            return (void) connector->runEnteredByRouter (message, type);

        if (entry == Entry::releaseOwnHeldFirst && heldRelease->releaseOwnHeldFirst (message, *connector, type))
            return;
    }
}

// A connector being built, or one with held messages that are not the calling thread's own to
// release now, gets the message behind them: a ring's room for those being built, another for whole
// ones (maxHeldInAll), none for one never built. What cannot wait is lost as the ring's overflow is.
// A run under way drops what is past the drain deadline at its own next take instead, when nothing
// it took is still on its way or can be given back in front.
MidiRouter::Entry MidiRouter::admit (QuorvaneMessage& message, MidiConnector& connector, TypeOfDestination type, int& numPastDeadline)
{
    const auto beingBuilt = connectorsBeingBuilt.contains (&connector);

    if (!beingBuilt && !hasHeldBacklog (connector) && !connectorsNeverBuilt.contains (&connector))
        return connector.getConnectorLock().tryEnter (ConnectorLock::processingMode, ConnectorLock::Courtesy::letStructureFirst) ? Entry::entered : Entry::refused;

    if (connectorsNeverBuilt.contains (&connector))
    {
        bufferOverflow();
        return Entry::heldOrLost;
    }

    if (connector.heldReleaser.load() == nullptr)
        numPastDeadline = dropHeldPastDrainDeadline (connector);

    if (!beingBuilt && heldRelease->hasOwnHeldInFront (connector))
    {
        if (connector.heldReleaser.load() == nullptr)
        {
            heldRelease->takeRun (connector);
            return Entry::releaseOwnHeldFirst;
        }

        // Another thread's run (the router's turn) goes on without waiting for this one: it stops
        // at its next step and leaves the connector's next turn to this sender.
        connector.heldWantedBySender = true;
    }

    if (!beingBuilt && !hasHeldBacklog (connector))
        return Entry::refused; // the deadline dropped them all: deliver it at once

    holdOrDrop (message, connector, type, beingBuilt ? maxHeld : maxHeldInAll);
    return Entry::heldOrLost;
}

// Beyond the cap only what must not be lost stays: an end whose start the connector may have had.
void MidiRouter::holdOrDrop (QuorvaneMessage& message, MidiConnector& connector, TypeOfDestination type, int cap)
{
    auto& held = connector.heldByRouter;
    const auto beyondCaps = numHeld.load() >= cap;

    if (beyondCaps && !held.mustHoldBeyondCaps (message))
        return bufferOverflow();

    held.add ({ std::move (message), type, juce::Thread::getCurrentThreadId(), beyondCaps });
    ++numHeld;
    heldRelease->updateTurnOf (connector);
}

bool MidiRouter::hasHeldBacklog (const MidiConnector& connector) const noexcept
{
    return !connector.heldByRouter.isEmpty() || connector.heldReleaser.load() != nullptr;
}

MidiConnector* MidiRouter::findConnectorFor (const QuorvaneAddress& address, bool allowFallback) const
{
    const QuorvaneAddress candidates[] = { address,
                                           { QuorvaneAddress::routableAppId, address.Group, 0, 0 },
                                           QuorvaneAddressBook::Local,
                                           {} };

    const auto numToTry = allowFallback ? (int) std::size (candidates) : 1;

    for (int i = 0; i < numToTry; ++i)
    {
        const auto found = addressMap.find (addressKey (candidates[i]));

        if (found != addressMap.end())
            return found->second;
    }

    return nullptr;
}

//==============================================================================
void MidiRouter::registerConnector (const QuorvaneAddress& address, MidiConnector* connector)
{
    const juce::ScopedLock sl (addressLock);

    if (!refusesWithdrawn (connector))
        addressMap[addressKey (address)] = connector;
}

void MidiRouter::registerConnectorBeingBuilt (const QuorvaneAddress& address, MidiConnector* connector)
{
    const juce::ScopedLock sl (addressLock);

    if (!refusesWithdrawn (connector))
        connectorsBeingBuilt.addIfNotAlreadyThere (addressMap[addressKey (address)] = connector);
}

// Keep addressLock. The withdrawal marks the connector before it takes the lock to erase its
// entries, so a registration under the lock either comes before that erasure or sees the mark.
bool MidiRouter::refusesWithdrawn (const MidiConnector* connector) const
{
    const auto withdrawn = connector != nullptr && connector->withdrawn.load();
    jassert (!withdrawn); // nothing would erase the entry: its deletion does not withdraw it again
    return withdrawn;
}

void MidiRouter::connectorBuilt (MidiConnector* connector)
{
    {
        const juce::ScopedLock sl (addressLock);

        if (connectorsBeingBuilt.removeFirstMatchingValue (connector) < 0)
            return;

        if (!connector->heldByRouter.isEmpty())
            connector->heldByRouter.drainDeadlineTicks = juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (heldDrainMs.load() / 1000.0);

        heldRelease->updateTurnOf (*connector);

        if (!heldRelease->isDue())
            return;
    }

    // A sleeping router wakes to deliver them.
    notify();
}

void MidiRouter::connectorNeverBuilt (MidiConnector* connector)
{
    auto numDropped = 0;

    {
        const juce::ScopedLock sl (addressLock);

        if (refusesWithdrawn (connector))
            return;

        connectorsBeingBuilt.removeFirstMatchingValue (connector);
        connectorsNeverBuilt.addIfNotAlreadyThere (connector);
        numDropped = dropHeldFor (connector);
    }

    reportLost (numDropped);
}

bool MidiRouter::isBeingBuilt (const MidiConnector* connector) const
{
    const juce::ScopedLock sl (addressLock);
    return connectorsBeingBuilt.contains (const_cast<MidiConnector*> (connector));
}

void MidiRouter::unregisterConnector (const QuorvaneAddress& address, MidiConnector* connector)
{
    const juce::ScopedLock sl (addressLock);
    const auto found = addressMap.find (addressKey (address));

    if (found != addressMap.end() && found->second == connector)
        addressMap.erase (found);
}

void MidiRouter::withdrawConnector (MidiConnector* connector)
{
    if (connector == nullptr)
        return;

    auto numHeldDropped = 0;

    {
        // In the order the router thread takes them when it delivers by address.
        const ReentrantSpinLock::ScopedLockType pending (pendingLock);
        const juce::ScopedLock addresses (addressLock);
        disarmEverythingFor (connector);
        numHeldDropped = dropHeldFor (connector);
    }

    reportLost (numHeldDropped);
}

void MidiRouter::disarmEverythingFor (MidiConnector* connector)
{
    // Disarmed in place, not removed: the ring's order and the wheel's count stay as they are.
    // A message routed by address is disarmed when its address leads here now: once the entry
    // is gone it would otherwise go to a fallback address it was never meant for.
    const auto disarm = [this, connector] (QElement& element)
    {
        if (leadsTo (element, connector))
        {
            element.destination = nullptr;
            element.type = drop;
        }
    };

    ring.forEachWaiting (disarm);

    if (pendingDelayed.load() > 0)
        wheel.forEach (disarm);

    for (auto entry = addressMap.begin(); entry != addressMap.end();)
        entry = entry->second == connector ? addressMap.erase (entry) : std::next (entry);

    // What was held for it goes nowhere else either.
    connectorsBeingBuilt.removeFirstMatchingValue (connector);
    connectorsNeverBuilt.removeFirstMatchingValue (connector);
}

// Gone at once, their memory too: a run releasing them stops at its next step, as it finds the
// connector withdrawn (or, never built, with nothing left).
int MidiRouter::dropHeldFor (MidiConnector* connector)
{
    const auto numDropped = connector->heldByRouter.dropAll();
    connector->heldByRouter.drainDeadlineTicks = 0;
    numHeld -= numDropped;
    heldRelease->updateTurnOf (*connector);
    return numDropped;
}

// Keep addressLock. The deadline is read only while one is set: routing to a connector without a
// backlog costs no clock reading. What the connector still needs to end its notes and pedals stays.
int MidiRouter::dropHeldPastDrainDeadline (MidiConnector& connector)
{
    auto& held = connector.heldByRouter;
    const auto deadline = held.drainDeadlineTicks;

    if (deadline == 0 || juce::Time::getHighResolutionTicks() < deadline)
        return 0;

    const auto numDropped = held.dropAllButNeededEnds();
    numHeld -= numDropped;
    heldRelease->updateTurnOf (connector);
    return numDropped;
}

void MidiRouter::reportLost (int numLost)
{
    for (int i = 0; i < numLost; ++i)
        bufferOverflow();
}

bool MidiRouter::leadsByAddressTo (const QElement& element, const MidiConnector* connector) const
{
    const auto& message = element.message;
    return message.destinationAddress.AppId == QuorvaneAddress::routableAppId && findConnectorFor (message.destinationAddress, message.hasFlag (QuorvaneMessage::fallbackRouting)) == connector;
}

MidiConnector* MidiRouter::getRegisteredConnector (const QuorvaneAddress& address) const
{
    const juce::ScopedLock sl (addressLock);
    const auto found = addressMap.find (addressKey (address));
    return found != addressMap.end() ? found->second : nullptr;
}

} // namespace Quorvane
