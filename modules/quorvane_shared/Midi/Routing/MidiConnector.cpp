#include "MidiConnector.h"

#include "MidiMessageKinds.h"
#include "QuorvaneApp.h"

#include <juce_events/juce_events.h>

namespace Quorvane
{

namespace Kinds = MidiMessageKinds;
using Lock = ConnectorLock::ScopedEnter;

MidiConnector::MidiConnector (QuorvaneApp& application, const QuorvaneAddress& initialAddress)
    : QVObject (application, 3),
      ObjectWithQuorvaneAddress (initialAddress),
      inputMonitor (std::make_unique<BasicMidiMonitor>()),
      outputMonitor (std::make_unique<BasicMidiMonitor>())
{
    if (initialAddress.isNull())
        return;

    registeredAddress = initialAddress;
    registered = true;
    getRouter().registerConnector (initialAddress, this);
}

MidiConnector::~MidiConnector()
{
    withdrawFromRouter();

    for (int i = getNumChildren(); --i >= 0;)
    {
        const auto detached = detachChildAt (i);

        // Deleted only once this connector's lock is free again: the child's destructor
        // waits for the router's address map, which a delivering thread may hold while it
        // waits for this connector.
        if (detached.owned)
            delete detached.child;
    }

    // A child destroyed on its own must not stay in its parent's list (an owned child
    // being deleted by its parent has already left it).
    if (auto* p = parent.get())
    {
        const auto index = p->children.indexOf (this);

        if (index >= 0)
            p->detachChildAt (index);
    }

    // The entry made at construction, only while it still names this connector: a newer
    // connector at the same address keeps its own.
    if (registered)
        getRouter().unregisterConnector (registeredAddress, this);

    masterReference.clear();
}

void MidiConnector::withdrawFromRouter()
{
    getRouter().withdrawConnector (this);
}

MidiRouter& MidiConnector::getRouter() const noexcept
{
    return getApp();
}

//==============================================================================
// Delayed messages, and anything sent on the message thread, wait for the router thread.
bool MidiConnector::handOverToRouter (const QuorvaneMessage& message, MidiRouter::TypeOfDestination type)
{
    auto& router = getRouter();
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread() && !router.isRouterThread();
    const auto mustWait = message.delayMs > 0.0 || onMessageThread;

    if (mustWait)
        router.sendMessage (this, message, type);

    return mustWait;
}

void MidiConnector::sendMessageToInput (const QuorvaneMessage& message)
{
    if (handOverToRouter (message, MidiRouter::input))
        return;

    auto copy = message;

    if (Kinds::takesPartExPath (copy))
        processPartExInputInternal (copy, true);
    else if (copy.takeFlag (QuorvaneMessage::directDelivery))
        processInput (copy);
    else
        processInputInternal (copy, true);
}

void MidiConnector::sendMessageToOutput (const QuorvaneMessage& message)
{
    if (handOverToRouter (message, MidiRouter::output))
        return;

    auto copy = message;

    if (Kinds::takesPartExPath (copy))
        processPartExOutputInternal (copy, true);
    else if (copy.takeFlag (QuorvaneMessage::directDelivery))
        processOutput (copy);
    else
        processOutputInternal (copy, true);
}

//==============================================================================
template <typename NotifyFn>
bool MidiConnector::tryNotifyListeners (NotifyFn&& notify)
{
    int expected = 0;

    if (!listenerGuard.compare_exchange_strong (expected, 1))
        return false;

    notify();
    listenerGuard = 0;
    return true;
}

bool MidiConnector::passOnOutput (QuorvaneMessage& message)
{
    if (!isOn (Switch::outputToParent) && nextSibling != nullptr)
        return nextSibling->processInputInternal (message, true);

    if (auto* p = parent.get())
        return p->processOutputInternal (message, true);

    return false;
}

bool MidiConnector::passOnPartExOutput (QuorvaneMessage& message)
{
    if (!isOn (Switch::outputToParent) && nextSibling != nullptr)
        return nextSibling->processPartExInputInternal (message, true);

    if (auto* p = parent.get())
        return p->processPartExOutputInternal (message, true);

    return false;
}

bool MidiConnector::processInputInternal (QuorvaneMessage& message, bool forward)
{
    if (isOn (Switch::bypass))
    {
        if (!forward)
            return false;

        const Lock lock (connectorLock, ConnectorLock::processingMode);
        return passOnOutput (message);
    }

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

        tryNotifyListeners ([&]
                            {
            if (changed)
                listeners.call ([] (Listener& l) { l.midiInputStateChanged(); });

            listeners.call ([&] (Listener& l) { l.midiInputCallback (this, message); }); });
    }

    const Lock lock (connectorLock, ConnectorLock::processingMode);

    bool consumed = false;

    if (handleSustain (message, consumed))
        return consumed;

    if (processInput (message))
        return true;

    if (processChildren (message))
        return true;

    return processOutputInternal (message, forward);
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
            const juce::SpinLock::ScopedLockType sl (heldLock);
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
        const juce::SpinLock::ScopedLockType sl (heldLock);
        held.swapWith (heldNoteOffs[(size_t) voice]);
    }

    for (auto& noteOff : held)
        processInput (noteOff);
}

juce::Array<QuorvaneMessage> MidiConnector::getHeldNoteOffs (int voice) const
{
    if (voice < 0 || voice >= QuorvaneMessage::numVoices)
        return {};

    const juce::SpinLock::ScopedLockType sl (heldLock);
    return heldNoteOffs[(size_t) voice];
}

bool MidiConnector::processOutputInternal (QuorvaneMessage& message, bool forward)
{
    if (isOn (Switch::bypass))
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

        tryNotifyListeners ([&]
                            {
            if (changed)
                listeners.call ([] (Listener& l) { l.midiOutputStateChanged(); });

            listeners.call ([&] (Listener& l) { l.midiOutputCallback (message); }); });
    }

    const Lock lock (connectorLock, ConnectorLock::processingMode);

    if (processOutput (message))
        return true;

    if (!forward)
        return false;

    return passOnOutput (message);
}

bool MidiConnector::processChildren (QuorvaneMessage& message)
{
    if (!connectorLock.tryEnter (ConnectorLock::processingMode))
        return false;

    const auto exitLock = juce::ScopeGuard{ [this]
                                            { connectorLock.exit(); } };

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
    tryNotifyListeners ([&]
                        { listeners.call ([&] (Listener& l)
                                          { l.partExInputCallback (message); }); });

    if (message.hasFlag (QuorvaneMessage::partExFlag) && message.getStatusByte() == 0x80)
        resetFromPartEx();

    const Lock lock (connectorLock, ConnectorLock::processingMode);

    if (processPartExInput (message))
        return true;

    for (auto* child : children)
        if (child != nullptr && child->processPartExInputInternal (message, false))
            return true;

    return processPartExOutputInternal (message, forward);
}

bool MidiConnector::processPartExOutputInternal (QuorvaneMessage& message, bool forward)
{
    tryNotifyListeners ([&]
                        { listeners.call ([&] (Listener& l)
                                          { l.sysExOutputCallback (message); }); });

    const Lock lock (connectorLock, ConnectorLock::processingMode);

    if (processPartExOutput (message))
        return true;

    if (!forward)
        return false;

    return passOnPartExOutput (message);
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

void MidiConnector::setParentOf (MidiConnector& child, MidiConnector* newParent)
{
    child.parentAboutToChange (newParent);

    {
        const Lock childLock (child.connectorLock, ConnectorLock::structureMode);
        child.parent = newParent;
    }

    child.parentChanged (newParent);
}

void MidiConnector::relinkChildren()
{
    for (int i = 0; i < children.size(); ++i)
    {
        auto* child = children.getUnchecked (i);

        if (child == nullptr)
            continue;

        child->indexInParent = i;
        child->previousSibling = children[i - 1];
        child->nextSibling = children[i + 1];
    }
}

void MidiConnector::addChild (MidiConnector* child, bool owned, int index)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (child == nullptr || child == this || children.contains (child))
        return;

    // A move: the old parent lets go of the child without deleting it, whether it owned it
    // or not; ownership is what this call says.
    if (auto* oldParent = child->getParent())
    {
        const auto oldIndex = oldParent->children.indexOf (child);

        if (oldIndex >= 0)
            oldParent->detachChildAt (oldIndex);
    }

    const Lock lock (connectorLock, ConnectorLock::structureMode);

    if (!juce::isPositiveAndBelow (index, children.size()))
        index = children.size();

    setParentOf (*child, this);
    children.insert (index, child);
    ownedChildren.insertBit (index, owned);
    relinkChildren();
}

void MidiConnector::removeChild (MidiConnector* child)
{
    const auto index = children.indexOf (child);

    if (index < 0)
        return;

    const auto detached = detachChildAt (index);

    if (detached.owned)
        delete detached.child;
}

MidiConnector::Detached MidiConnector::detachChildAt (int index)
{
    const Lock lock (connectorLock, ConnectorLock::structureMode);

    Detached detached{ children[index], ownedChildren[index] };

    if (auto* child = detached.child)
    {
        setParentOf (*child, nullptr);

        if (!detached.owned)
        {
            child->indexInParent = -1;
            child->previousSibling = nullptr;
            child->nextSibling = nullptr;
        }
    }

    children.remove (index);
    ownedChildren.shiftBits (-1, index);
    relinkChildren();
    return detached;
}

} // namespace Quorvane
