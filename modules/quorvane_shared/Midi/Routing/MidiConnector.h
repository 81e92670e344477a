#pragma once

// The processing node of the MIDI library. A message entering a connector's input passes
// a fixed chain: switches that block or bypass, the input note monitor, the connector's
// listeners, sustain handling, the connector's own processInput, its children and finally
// its output chain, whose result goes on to the next sibling or up to the parent's output.
// PartEx and SysEx messages take a shorter path. Connectors form trees owned by their
// parents (or by whoever built them); they are built, changed and destroyed on the message
// thread, and their chains run on whichever thread delivers a message (the router thread for
// everything the router hands over, never the message thread). Abstract: subclasses implement
// processInput.

#include "BasicMidiMonitor.h"
#include "ConnectorLock.h"
#include "HeldQueue.h"
#include "MidiRouter.h"
#include "ObjectWithQuorvaneAddress.h"
#include "QVObject.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

namespace Quorvane
{

class MidiConnector : public QVObject,
                      public ObjectWithQuorvaneAddress
{
public:
    /** Told of the messages passing a connector. Called on the thread that runs the chain,
        one stage at a time, outside this connector's own lock.

        Called on the router thread, a listener never waits for the message thread (no
        MessageManagerLock, no synchronous call; it posts instead): the router delivers under
        its delivery lock, which the message thread takes to withdraw and delete any connector,
        so either wait would never end. The library asserts it where it can see it: a chain on
        the router thread that reaches a listener while that thread holds the message manager's
        lock (a listener up the chain took it).

        On another thread a listener may wait for the message thread while that thread adds or
        removes this connector's children or changes its sibling links. It must not wait for the
        message thread when that thread may delete the connector (deletion waits for a listener
        call in progress), nor when the message came here from another connector, its parent or
        a previous sibling, whose lock the chain still holds and whose structure the message
        thread may change meanwhile: either wait would never end.

        What each side may rely on:
        - The message thread alone changes the tree: it deletes connectors and adds and removes
          children (each asserts it), and no chain runs on it.
        - A listener may withdraw the connector it is called for, never delete it. Withdrawal
          there only marks the connector and returns: from then on its chains refuse every
          message, the caller's own as soon as the listener returns. The message thread deletes
          it later.
        - Withdrawal and deletion on the message thread wait for every chain in the connector,
          one on its way back from its listeners included: a chain touches the connector only
          inside its lock, or while it holds the listener stage, which it lets go of only once
          it is back inside. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiInputCallback (MidiConnector* connector, QuorvaneMessage& message) = 0;
        virtual void midiOutputCallback (QuorvaneMessage& message) = 0;
        virtual void midiInputStateChanged() {}
        virtual void midiOutputStateChanged() {}
        virtual void partExInputCallback (QuorvaneMessage&) {}
        virtual void sysExOutputCallback (QuorvaneMessage&) {}
    };

    /** The switches; all off at construction. */
    enum class Switch
    {
        outputToParent,             ///< passed-on output goes to the parent even when a next sibling exists
        bypass,                     ///< the input chain passes messages on unprocessed; the output chain refuses them
        blockInput,                 ///< every message reaching the input chain is consumed
        blockOutput,                ///< every message reaching the output chain is consumed
        blockNotes,                 ///< notes are consumed at the input right after the input monitor saw them
        dropRedundantInputNotes,    ///< a note that does not change the input monitor is consumed
        dropRedundantOutputNotes,   ///< a note that does not change the output monitor is consumed
        holdNoteOffsWhileSustained, ///< the input chain eats pedal messages and holds note-offs while the pedal is down
        releaseHeldOnNoteOn,        ///< with the hold active, a note-on first releases its voice's held note-offs
        numSwitches
    };

    /** Registers the connector in the application's router under the address, unless it is
        (0, 0, 0, 0), replacing any earlier entry there. Message thread. The entry is made at
        once, but what is routed to the connector by address is held until it is fully built,
        when the message thread has finished the task that builds it; then it arrives in order.
        The router holds as much as its ring (see MidiRouter::maxHeld). When the task cannot be
        posted (the message loop has stopped: the application is ending), the connector is never
        called by address: what was held for it and what is routed to it later are lost, each
        reported through the router's bufferOverflow. */
    MidiConnector (QuorvaneApp& application, const QuorvaneAddress& initialAddress);

    /** Withdraws the connector, detaches (and deletes the owned) children and leaves its parent;
        then nothing is left in the router for it. Message thread only. */
    ~MidiConnector() override;

    //==============================================================================
    /** True when the message is consumed. */
    virtual bool processInput (QuorvaneMessage& message) = 0;
    virtual bool processOutput (QuorvaneMessage&) { return false; }
    virtual bool processChildren (QuorvaneMessage& message);
    virtual bool processPartExInput (QuorvaneMessage&) { return false; }
    virtual bool processPartExOutput (QuorvaneMessage&) { return false; }
    virtual void reset() {}
    virtual void parentAboutToChange (MidiConnector*) {}
    virtual void parentChanged (MidiConnector*) {}
    virtual bool shouldProcessChildrenParallel() const { return false; }

    //==============================================================================
    /** Delayed messages, and messages sent on the message thread, go through the router;
        anything else runs the input chain at once on the calling thread. A message marked
        directDelivery goes to processInput (processOutput) alone, but like a chain inside the
        connector's lock: once the connector's withdrawal has returned, nothing reaches it. */
    void sendMessageToInput (const QuorvaneMessage& message);
    void sendMessageToOutput (const QuorvaneMessage& message);

    /** The chains; each returns true when the message was consumed. forward says whether
        output nothing consumed goes on to the next sibling or the parent. */
    bool processInputInternal (QuorvaneMessage& message, bool forward);
    bool processOutputInternal (QuorvaneMessage& message, bool forward);
    bool processPartExInputInternal (QuorvaneMessage& message, bool forward);
    bool processPartExOutputInternal (QuorvaneMessage& message, bool forward);

    //==============================================================================
    /** Message thread; only while no chain of this connector runs on another thread (the
        call waits for processing there to end). index -1 appends. An owned child is deleted
        when it is removed or when this connector is destroyed. A child that has a parent
        moves here: its old parent lets go of it without deleting it.

        Refused whole (it asserts and changes nothing) when the calling thread runs a chain of
        a connector the change would wait for: this one, the child, its old parent, or a child
        of either whose links change. That holds even for a thread alone inside: it is never
        granted, so the answer depends on the calling thread alone and is known before the
        first step. A chain runs on the message thread when a caller steps the router there
        (MidiRouter::runOneCycleAt), or on any thread without a message manager. */
    void addChild (MidiConnector* child, bool owned, int index = -1);

    /** Detaches the child; deletes it when it is owned. Message thread, and refused, as addChild. */
    void removeChild (MidiConnector* child);

    int getNumChildren() const;
    MidiConnector* getChild (int index) const;
    bool isChildOwned (int index) const;
    MidiConnector* getParent() const { return parent.get(); }
    int getIndexInParent() const noexcept { return indexInParent; }
    MidiConnector* getPreviousSibling() const noexcept { return previousSibling; }
    MidiConnector* getNextSibling() const noexcept { return nextSibling; }

    void setSwitch (Switch which, bool shouldBeOn) noexcept { switches[(size_t) which].store (shouldBeOn); }
    bool isSwitchOn (Switch which) const noexcept { return switches[(size_t) which].load(); }

    /** Listeners are added and removed while no chain of the connector runs. */
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    BasicMidiMonitor& getInputMonitor() const noexcept { return *inputMonitor; }
    BasicMidiMonitor& getOutputMonitor() const noexcept { return *outputMonitor; }

    /** Held note-offs of one voice (0 to 9), a snapshot. */
    juce::Array<QuorvaneMessage> getHeldNoteOffs (int voice) const;

    ConnectorLock& getConnectorLock() noexcept { return connectorLock; }

protected:
    /** From now on the connector is out of the address map, the router delivers none of the
        messages waiting for it (sent to it or routed to it by address), and its chains refuse
        every message, also one passed on by a child or a sibling. What would go through the
        router for it (a delayed message, one sent on the message thread) is lost instead and
        reported through the router's bufferOverflow. On the message thread it then
        waits until no chain runs in it. On any other thread (from one of its listeners) it
        returns at once: the chains there leave as they see the mark, and the deletion on the
        message thread waits for them. The destructor calls it; a subclass whose processing must
        not run while it is being destroyed calls it first in its own destructor. */
    void withdrawFromRouter();

private:
    friend class MidiConnectorTestHooks;
    friend class HeldRelease; // the router's release of what it holds for it: marks the run, runs the held chains
    friend class MidiRouter;  // marks what it is handed for a withdrawn connector, runs chains it entered, keeps what it holds for it

    /** Tests only: called on a chain's thread after its listener call, before it is back in the
        lock, so that a test can hold the chain there. */
    static inline std::atomic<void (*)()> listenerCallReturnedHook{ nullptr };

    struct Detached
    {
        MidiConnector* child = nullptr;
        bool owned = false;
    };

    /** One chain's processing entry into the connector's lock, left for a listener call and
        entered again after it. */
    class ChainEntry
    {
    public:
        enum Adoption
        {
            alreadyEntered
        };

        explicit ChainEntry (ConnectorLock& l) noexcept
            : lock (l) { lock.enter (ConnectorLock::processingMode); }

        /** Takes over an entry in processing mode that the calling thread has made (tryEnter, or
            the router's entry for a delivery by address). */
        ChainEntry (ConnectorLock& l, Adoption) noexcept
            : lock (l) {}
        ~ChainEntry()
        {
            if (exitsAtEnd)
                lock.exit();
        }

        /** Keeps the entry when this object ends: its owner leaves it later. */
        void stayInside() noexcept { exitsAtEnd = false; }

        void leave() noexcept { lock.exit(); }
        void enterAgain() noexcept { lock.enter (ConnectorLock::processingMode); }

    private:
        ConnectorLock& lock;
        bool exitsAtEnd = true;
        JUCE_DECLARE_NON_COPYABLE (ChainEntry)
    };

    MidiRouter& getRouter() const noexcept;
    void registerOnceBuilt();
    /** Sends the message through the router when it must not run at once; true when it did. */
    bool handOverToRouter (const QuorvaneMessage& message, MidiRouter::TypeOfDestination type);
    /** As sendMessageToInput (sendMessageToOutput), for a message the router delivers by
        address: it has entered the lock for the chain while its address map still named this
        connector (or while it releases what it holds for it), so that a withdrawal waits for the
        chain without the router holding its map's lock meanwhile. False when the connector was
        withdrawn: the message went nowhere, and the router reports it lost. */
    enum class AfterChain
    {
        leave,     ///< the entry ends with the chain
        stayInside ///< the entry stays for the caller's next chain, which takes it over
    };

    bool runEnteredByRouter (const QuorvaneMessage& message, MidiRouter::TypeOfDestination type, AfterChain after = AfterChain::leave);
    /** Runs the chain, or delivers directly, once inside the lock. */
    void runEntered (const QuorvaneMessage& message, MidiRouter::TypeOfDestination type, ChainEntry&& entry);
    bool isOn (Switch which) const noexcept { return isSwitchOn (which); }

    /** The chains after the entry into the lock, which the input chain shares with the output
        chain, and which the router may have made for them (runEnteredByRouter). */
    bool processInputEntered (QuorvaneMessage& message, bool forward, ChainEntry& entry);
    bool processOutputEntered (QuorvaneMessage& message, bool forward, ChainEntry& entry);
    bool processPartExInputEntered (QuorvaneMessage& message, bool forward, ChainEntry& entry);
    bool processPartExOutputEntered (QuorvaneMessage& message, bool forward, ChainEntry& entry);

    using Chain = bool (MidiConnector::*) (QuorvaneMessage&, bool);
    /** Passes on output nothing consumed: to the next sibling's input, or to the parent's output
        (the PartEx path passes the PartEx chains). */
    bool passOn (QuorvaneMessage& message, Chain siblingsInput, Chain parentsOutput);
    bool handleSustain (QuorvaneMessage& message, bool& consumed);
    void releaseHeldNoteOffs (int voice);
    void resetFromPartEx();
    /** Lets one stage at a time notify the listeners, outside the chain's entry into the lock
        (entered again before the stage is let go of); skips the call when another stage holds
        it. False when the connector was withdrawn: the chain must leave at once. */
    template <typename NotifyFn>
    bool notifyListenersOutsideLock (ChainEntry& entry, NotifyFn&& notify);

    /** Whether a change of the children from index on (and of the one before) would be refused:
        the calling thread runs a chain of this connector or of one of those (an index past the
        last: this connector alone). */
    bool isInsideChainsFrom (int index) const noexcept;
    Detached detachChildAt (int index); // no child when refused
    void relinkChildren();
    void setParentOf (MidiConnector& child, MidiConnector* newParent);

    juce::Array<MidiConnector*> children;
    juce::BigInteger ownedChildren;
    std::array<std::atomic<bool>, (size_t) Switch::numSwitches> switches{};
    juce::WeakReference<MidiConnector> parent;
    int indexInParent = -1;
    MidiConnector* previousSibling = nullptr;
    MidiConnector* nextSibling = nullptr;

    RealtimeSpinLock heldLock; // guards heldNoteOffs against chains on several threads
    std::array<juce::Array<QuorvaneMessage>, QuorvaneMessage::numVoices> heldNoteOffs;

    juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;
    // The thread whose stage calls the listeners now.
    std::atomic<juce::Thread::ThreadID> listenerCaller{ nullptr };
    ConnectorLock connectorLock;

    std::unique_ptr<BasicMidiMonitor> inputMonitor;
    std::unique_ptr<BasicMidiMonitor> outputMonitor;

    QuorvaneAddress registeredAddress;
    std::atomic<bool> withdrawn{ false }; // set once by withdrawFromRouter; chains refuse from then on
    HeldQueue heldByRouter;               // what the router holds for it, in the order it came; under the router's addressLock
    // The thread releasing heldByRouter now, written under the router's addressLock. Withdrawal on
    // the message thread waits until no thread releases, as the run holds no entry into the lock
    // between two chains.
    std::atomic<juce::Thread::ThreadID> heldReleaser{ nullptr };
    // Set by a sender whose own held messages are in front while another thread releases: that
    // run stops at its next step, and the router leaves the connector's next turn to the sender.
    std::atomic<bool> heldWantedBySender{ false };
    // Set by the router when it took a message for this connector after the mark: deletion then
    // disarms once more what the withdrawal's disarming may have missed.
    std::atomic<bool> handedOverSinceWithdrawal{ false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiConnector)
    JUCE_DECLARE_NON_COPYABLE (MidiConnector)
};

} // namespace Quorvane
