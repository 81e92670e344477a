#include "MidiConnector.h"

#include "MidiMessageKinds.h"
#include "QuorvaneApp.h"

#include <juce_events/juce_events.h>

namespace Quorvane
{

namespace Kinds = MidiMessageKinds;
using Lock = ConnectorLock::ScopedEnter;

// The thread that builds, changes and deletes connectors: the message thread, or any thread
// while there is no message manager.
static bool isOnStructureThread() noexcept
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}

// Shows a listener up the chain that waited for the message thread from the router thread (see Listener).
[[maybe_unused]] static bool holdsTheMessageThreadFromTheRouterThread (const MidiRouter& router) noexcept
{
    return router.isRouterThread() && !isOnStructureThread() && juce::MessageManager::existsAndIsLockedByCurrentThread();
}

// The listener stage, or the release of what the router held for the connector.
static void waitUntilNoOtherThreadHolds (const std::atomic<juce::Thread::ThreadID>& holder) noexcept
{
    const auto me = juce::Thread::getCurrentThreadId();

    spinUntil ([&holder, me]
               {
        const auto current = holder.load();
        return current == nullptr || current == me; });
}

MidiConnector::MidiConnector (QuorvaneApp& application, const QuorvaneAddress& initialAddress)
    : QVObject (application, 3),
      ObjectWithQuorvaneAddress (initialAddress),
      inputMonitor (std::make_unique<BasicMidiMonitor>()),
      outputMonitor (std::make_unique<BasicMidiMonitor>())
{
    if (initialAddress.isNull())
        return;

    registeredAddress = initialAddress;
    registerOnceBuilt();
}

void MidiConnector::registerOnceBuilt()
{
    auto& router = getRouter();

    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        // No message loop to wait for: nothing can run the router's deliveries by address
        // against a connector built before the loop exists.
        router.registerConnector (registeredAddress, this);
        return;
    }

    // The subclass's part does not exist yet while this base is being built, so the router
    // must not call processInput now. The entry is made at once all the same, so that what is
    // sent to the address meanwhile waits for this connector instead of going to a fallback;
    // the router holds it until the message thread has finished the task that builds this
    // connector, which is then complete.
    router.registerConnectorBeingBuilt (registeredAddress, this);

    const auto posted = juce::MessageManager::callAsync ([weakThis = juce::WeakReference<MidiConnector> (this)]
                                                         {
        if (auto* connector = weakThis.get())
            connector->getRouter().connectorBuilt (connector); });

    // A task that could not be posted (the message loop has stopped) never runs, and this
    // connector is still half built: nothing may wait for it, nor reach it by address.
    if (!posted)
        router.connectorNeverBuilt (this);
}

MidiConnector::~MidiConnector()
{
    // Anywhere else (one of its own listeners, say) the tree would change under the chains of
    // other threads, and a chain would return into freed memory: withdraw it there instead.
    jassert (isOnStructureThread());

    withdrawFromRouter();

    for (int i = getNumChildren(); --i >= 0;)
    {
        const auto detached = detachChildAt (i);

        if (detached.owned)
            delete detached.child;
    }

    // A child destroyed on its own must not stay in its parent's list (an owned child
    // being deleted by its parent has already left it).
    if (auto* p = parent.get(); p != nullptr && p->children.contains (this))
        p->detachChildAt (p->children.indexOf (this));

    // Nothing leads here any more. What was handed over for this connector after its withdrawal
    // disarmed its messages (by a parent's chain that had not seen the mark yet, or by a caller
    // directly) would be refused at delivery, but must not be delivered into freed memory.
    if (handedOverSinceWithdrawal.load())
        getRouter().withdrawConnector (this);

    masterReference.clear();
}

void MidiConnector::withdrawFromRouter()
{
    // Out of the address map and off every waiting message first, so nothing new is routed
    // here. Chains that arrive later see the mark and leave at once.
    if (!withdrawn.exchange (true))
        getRouter().withdrawConnector (this);

    // A listener's withdrawal stops there: its own chain is still inside.
    if (!isOnStructureThread())
        return;

    // Then wait for a listener call on another thread, which runs outside the lock until that
    // chain is back inside, for a release of what the router held for it (which holds no entry
    // between two chains, and stops at its next step now), and for the chains inside to leave.
    // Every time: an earlier call from one of the listeners did not wait.
    waitUntilNoOtherThreadHolds (listenerCaller);
    waitUntilNoOtherThreadHolds (heldReleaser);

    // Changes nothing: refused (a chain of this connector runs on this thread), it has nothing
    // to keep from happening.
    const Lock waitForChains (connectorLock, ConnectorLock::structureMode);
}

MidiRouter& MidiConnector::getRouter() const noexcept
{
    return getApp();
}

//==============================================================================
// Delayed messages, and anything sent on the message thread, wait for the router thread.
// A withdrawn connector's messages are lost as the ring's overflow is: the router must not hold
// anything for a connector that may be deleted before it is delivered.
bool MidiConnector::handOverToRouter (const QuorvaneMessage& message, MidiRouter::TypeOfDestination type)
{
    auto& router = getRouter();
    const auto mustWait = message.delayMs > 0.0 || (juce::MessageManager::existsAndIsCurrentThread() && !router.isRouterThread());

    if (!mustWait)
        return false;

    if (withdrawn.load())
        router.bufferOverflow();
    else
        router.sendMessage (this, message, type);

    return true;
}

void MidiConnector::sendMessageToInput (const QuorvaneMessage& message)
{
    if (!handOverToRouter (message, MidiRouter::input))
        runEntered (message, MidiRouter::input, ChainEntry (connectorLock));
}

void MidiConnector::sendMessageToOutput (const QuorvaneMessage& message)
{
    if (!handOverToRouter (message, MidiRouter::output))
        runEntered (message, MidiRouter::output, ChainEntry (connectorLock));
}

// Read inside the entry: a withdrawal marked before it refuses the message here, where the router
// can still count it lost, rather than at the chain's first stage.
bool MidiConnector::runEnteredByRouter (const QuorvaneMessage& message, MidiRouter::TypeOfDestination type, AfterChain after)
{
    ChainEntry entry (connectorLock, ChainEntry::alreadyEntered);

    if (after == AfterChain::stayInside)
        entry.stayInside();

    if (withdrawn.load())
        return false;

    if (!handOverToRouter (message, type))
        runEntered (message, type, std::move (entry));

    return true;
}

// A message for direct delivery skips the chain but not its entry: withdrawal waits for it, and
// from then on it is refused.
void MidiConnector::runEntered (const QuorvaneMessage& message, MidiRouter::TypeOfDestination type, ChainEntry&& entry)
{
    auto copy = message;
    const auto toInput = type != MidiRouter::output;

    if (Kinds::takesPartExPath (copy))
        toInput ? processPartExInputEntered (copy, true, entry) : processPartExOutputEntered (copy, true, entry);
    else if (!copy.takeFlag (QuorvaneMessage::directDelivery))
        toInput ? processInputEntered (copy, true, entry) : processOutputEntered (copy, true, entry);
    else if (!withdrawn.load())
        toInput ? processInput (copy) : processOutput (copy);
}

//==============================================================================
// The chain's entry into this connector's lock is left for the listener calls, so that a listener
// that waits for the message thread does not hold up a change of this connector's children or
// links there, which waits for the chains inside the lock. What keeps the connector from going
// meanwhile is the stage instead: withdrawal on the message thread waits for the thread that
// holds it, and the chain lets go of it only once it is back inside, where withdrawal waits for
// it in turn.
template <typename NotifyFn>
bool MidiConnector::notifyListenersOutsideLock (ChainEntry& entry, NotifyFn&& notify)
{
    if (listeners.isEmpty())
        return true;

    juce::Thread::ThreadID expected = nullptr;

    if (!listenerCaller.compare_exchange_strong (expected, juce::Thread::getCurrentThreadId()))
        return true;

    jassert (!holdsTheMessageThreadFromTheRouterThread (getRouter()));

    // Read after taking the stage, as withdrawal marks first and then looks at the stage: either
    // this chain sees the mark, or withdrawal sees this chain.
    if (withdrawn.load())
    {
        listenerCaller = nullptr;
        return false;
    }

    entry.leave();
    notify();

    if (auto* hook = listenerCallReturnedHook.load())
        hook();

    entry.enterAgain();
    listenerCaller = nullptr;

    return !withdrawn.load();
}

bool MidiConnector::passOn (QuorvaneMessage& message, Chain siblingsInput, Chain parentsOutput)
{
    if (!isOn (Switch::outputToParent) && nextSibling != nullptr)
        return (nextSibling->*siblingsInput) (message, true);

    if (auto* p = parent.get())
        return (p->*parentsOutput) (message, true);

    return false;
}

bool MidiConnector::processInputInternal (QuorvaneMessage& message, bool forward)
{
    if (isOn (Switch::bypass) && !forward)
        return false;

    // Held through the whole chain, the output chain included: a parent withdrawing or a
    // structure change waits for it.
    ChainEntry entry (connectorLock);
    return processInputEntered (message, forward, entry);
}

bool MidiConnector::processInputEntered (QuorvaneMessage& message, bool forward, ChainEntry& entry)
{
    if (withdrawn.load())
        return false;

    if (isOn (Switch::bypass))
        return passOn (message, &MidiConnector::processInputInternal, &MidiConnector::processOutputInternal);

    if (isOn (Switch::blockInput))
        return true;

    const auto skipMonitor = message.takeFlag (QuorvaneMessage::skipMonitorOnce);

    if (!skipMonitor && inputMonitor->enabled.load())
    {
        const auto isNote = Kinds::isNote (message);
        const auto changed = (isNote || Kinds::isController (message)) && inputMonitor->apply (message);

        if (isNote && !changed && isOn (Switch::dropRedundantInputNotes))
            return true;

        if (isNote && isOn (Switch::blockNotes))
            return true;

        const auto stillHere = notifyListenersOutsideLock (entry, [&]
                                                           {
            if (changed)
                listeners.call ([] (Listener& l) { l.midiInputStateChanged(); });

            listeners.call ([&] (Listener& l) { l.midiInputCallback (this, message); }); });

        if (!stillHere)
            return false;
    }

    bool consumed = false;

    if (handleSustain (message, consumed))
        return consumed;

    if (processInput (message))
        return true;

    if (processChildren (message))
        return true;

    return processOutputEntered (message, forward, entry);
}

// Returns true when the sustain handling decided the message's fate (in consumed).
bool MidiConnector::handleSustain (QuorvaneMessage& message, bool& consumed)
{
    if (!isOn (Switch::holdNoteOffsWhileSustained))
        return false;

    consumed = true;

    if (Kinds::isSustainDown (message))
        return true;

    if (Kinds::isSustainUp (message))
    {
        for (int voice = 0; voice < QuorvaneMessage::numVoices; ++voice)
            releaseHeldNoteOffs (voice);

        return true;
    }

    if (!inputMonitor->sustain.load())
        return false;

    const auto voice = message.getFirstEnabledVoice();

    if (Kinds::isNoteOff (message))
    {
        // A note-off that belongs to no voice cannot be released later: it is dropped.
        if (voice >= 0)
        {
            const RealtimeSpinLock::ScopedLockType sl (heldLock);
            heldNoteOffs[(size_t) voice].add (message);
        }

        return true;
    }

    if (Kinds::isNoteOn (message) && isOn (Switch::releaseHeldOnNoteOn) && voice >= 0)
        releaseHeldNoteOffs (voice);

    return false;
}

void MidiConnector::releaseHeldNoteOffs (int voice)
{
    juce::Array<QuorvaneMessage> held;

    {
        const RealtimeSpinLock::ScopedLockType sl (heldLock);
        held.swapWith (heldNoteOffs[(size_t) voice]);
    }

    for (auto& noteOff : held)
        processInput (noteOff);
}

juce::Array<QuorvaneMessage> MidiConnector::getHeldNoteOffs (int voice) const
{
    if (voice < 0 || voice >= QuorvaneMessage::numVoices)
        return {};

    const RealtimeSpinLock::ScopedLockType sl (heldLock);
    return heldNoteOffs[(size_t) voice];
}

bool MidiConnector::processOutputInternal (QuorvaneMessage& message, bool forward)
{
    ChainEntry entry (connectorLock);
    return processOutputEntered (message, forward, entry);
}

bool MidiConnector::processOutputEntered (QuorvaneMessage& message, bool forward, ChainEntry& entry)
{
    if (withdrawn.load() || isOn (Switch::bypass))
        return false;

    if (isOn (Switch::blockOutput))
        return true;

    const auto skipMonitor = message.takeFlag (QuorvaneMessage::skipMonitorOnce);

    if (!skipMonitor && outputMonitor->enabled.load())
    {
        const auto isNote = Kinds::isNote (message);
        const auto changed = (isNote || Kinds::isSustainPedal (message)) && outputMonitor->apply (message);

        if (isNote && !changed && isOn (Switch::dropRedundantOutputNotes))
            return true;

        const auto stillHere = notifyListenersOutsideLock (entry, [&]
                                                           {
            if (changed)
                listeners.call ([] (Listener& l) { l.midiOutputStateChanged(); });

            listeners.call ([&] (Listener& l) { l.midiOutputCallback (message); }); });

        if (!stillHere)
            return false;
    }

    if (processOutput (message))
        return true;

    if (!forward)
        return false;

    return passOn (message, &MidiConnector::processInputInternal, &MidiConnector::processOutputInternal);
}

bool MidiConnector::processChildren (QuorvaneMessage& message)
{
    if (!connectorLock.tryEnter (ConnectorLock::processingMode))
        return false;

    const ChainEntry entered (connectorLock, ChainEntry::alreadyEntered);

    if (shouldProcessChildrenParallel())
    {
        for (auto* child : children)
            if (child != nullptr)
                child->sendMessageToInput (message);

        return true;
    }

    for (auto* child : children)
    {
        if (child == nullptr || child->isSwitchOn (Switch::bypass))
            continue;

        if (child->processInputInternal (message, false))
            return true;
    }

    return false;
}

//==============================================================================
void MidiConnector::resetFromPartEx()
{
    inputMonitor->clear();
    outputMonitor->clear();
    reset();
    inputMonitor->clear();
}

bool MidiConnector::processPartExInputInternal (QuorvaneMessage& message, bool forward)
{
    ChainEntry entry (connectorLock);
    return processPartExInputEntered (message, forward, entry);
}

bool MidiConnector::processPartExInputEntered (QuorvaneMessage& message, bool forward, ChainEntry& entry)
{
    if (withdrawn.load())
        return false;

    if (!notifyListenersOutsideLock (entry, [&]
                                     { listeners.call ([&] (Listener& l)
                                                       { l.partExInputCallback (message); }); }))
        return false;

    if (message.hasFlag (QuorvaneMessage::partExFlag) && message.getStatusByte() == 0x80)
        resetFromPartEx();

    if (processPartExInput (message))
        return true;

    for (auto* child : children)
        if (child != nullptr && child->processPartExInputInternal (message, false))
            return true;

    return processPartExOutputEntered (message, forward, entry);
}

bool MidiConnector::processPartExOutputInternal (QuorvaneMessage& message, bool forward)
{
    ChainEntry entry (connectorLock);
    return processPartExOutputEntered (message, forward, entry);
}

bool MidiConnector::processPartExOutputEntered (QuorvaneMessage& message, bool forward, ChainEntry& entry)
{
    if (withdrawn.load())
        return false;

    if (!notifyListenersOutsideLock (entry, [&]
                                     { listeners.call ([&] (Listener& l)
                                                       { l.sysExOutputCallback (message); }); }))
        return false;

    if (processPartExOutput (message))
        return true;

    if (!forward)
        return false;

    return passOn (message, &MidiConnector::processPartExInputInternal, &MidiConnector::processPartExOutputInternal);
}

//==============================================================================
int MidiConnector::getNumChildren() const
{
    return children.size();
}

MidiConnector* MidiConnector::getChild (int index) const
{
    return children[index];
}

bool MidiConnector::isChildOwned (int index) const
{
    return juce::isPositiveAndBelow (index, children.size()) && ownedChildren[index];
}

// Structure changes take one connector's lock at a time and never wait for a lock while they
// hold another: a chain holds a child while it enters the next sibling or the parent, and
// the parent while it enters a child, so any second holding here could close a circle.

// Structure mode is refused to a thread that runs a chain of the connector, whatever the other
// threads do, so a change looks at every lock it will take before its first step: refused, it makes
// none of them, and granted, none of its steps is refused.
bool MidiConnector::isInsideChainsFrom (int index) const noexcept
{
    auto inside = connectorLock.refusesStructureToCurrentThread();

    for (auto i = juce::jmax (0, index - 1); i < children.size() && !inside; ++i)
        inside = children.getUnchecked (i)->connectorLock.refusesStructureToCurrentThread();

    jassert (!inside); // a chain on the thread that changes the tree; see addChild
    return inside;
}

void MidiConnector::setParentOf (MidiConnector& child, MidiConnector* newParent)
{
    child.parentAboutToChange (newParent);

    {
        const Lock childLock (child.connectorLock, ConnectorLock::structureMode);
        child.parent = newParent;

        if (newParent == nullptr)
        {
            child.indexInParent = -1;
            child.previousSibling = nullptr;
            child.nextSibling = nullptr;
        }
    }

    child.parentChanged (newParent);
}

// Message thread, which alone changes children, so reading the list needs no lock. The links
// are read by chains under the child's own lock, so each child is rewritten under it.
void MidiConnector::relinkChildren()
{
    for (int i = 0; i < children.size(); ++i)
    {
        auto* child = children.getUnchecked (i);

        auto* previous = children[i - 1];
        auto* next = children[i + 1];

        // Only this thread writes the links, so it may compare them without the lock; a child
        // whose links stay as they are is not kept waiting for.
        if (child == nullptr || (child->indexInParent == i && child->previousSibling == previous && child->nextSibling == next))
            continue;

        const Lock childLock (child->connectorLock, ConnectorLock::structureMode);
        child->indexInParent = i;
        child->previousSibling = previous;
        child->nextSibling = next;
    }
}

void MidiConnector::addChild (MidiConnector* child, bool owned, int index)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (child == nullptr || child == this || children.contains (child))
        return;

    if (!juce::isPositiveAndBelow (index, children.size()))
        index = children.size();

    auto* oldParent = child->getParent();
    const auto oldIndex = oldParent != nullptr ? oldParent->children.indexOf (child) : -1;

    if (isInsideChainsFrom (index) || child->isInsideChainsFrom (std::numeric_limits<int>::max()) || (oldIndex >= 0 && oldParent->isInsideChainsFrom (oldIndex)))
        return;

    // A move: the old parent lets go of the child without deleting it, whether it owned it
    // or not; ownership is what this call says.
    if (oldIndex >= 0)
        oldParent->detachChildAt (oldIndex);

    setParentOf (*child, this);

    {
        const Lock lock (connectorLock, ConnectorLock::structureMode);
        children.insert (index, child);
        ownedChildren.insertBit (index, owned);
    }

    relinkChildren();
}

void MidiConnector::removeChild (MidiConnector* child)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto index = children.indexOf (child);

    if (index < 0)
        return;

    const auto detached = detachChildAt (index);

    if (detached.owned)
        delete detached.child;
}

// Out of the list first (no processChildren reaches it any more), then out of its former
// neighbours' links (no chain passes output into it any more), and only then is its parent
// cleared, once the chains inside it have ended. After that nothing leads into it.
MidiConnector::Detached MidiConnector::detachChildAt (int index)
{
    if (isInsideChainsFrom (index))
        return {};

    Detached detached;

    {
        const Lock lock (connectorLock, ConnectorLock::structureMode);
        detached = { children[index], ownedChildren[index] };
        children.remove (index);
        ownedChildren.shiftBits (-1, index);
    }

    relinkChildren();

    if (detached.child != nullptr)
        setParentOf (*detached.child, nullptr);

    return detached;
}

} // namespace Quorvane
