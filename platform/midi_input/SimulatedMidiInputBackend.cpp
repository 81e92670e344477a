/*
 * Simulates MIDI inputs: hardware inputs added by tests, plus virtual sources reached through
 * VirtualSourceLink. Messages are queued by inject, or by injectBytes, which splits a virtual
 * source's packets, and one high-priority delivery thread pops them with deliverNext and passes
 * each to every started handle with the same identifier. Handles register with the backend when
 * constructed and unregister when destroyed. devicesLock guards the device lists, the failure set
 * and the recorded openings; deliveryLock guards the handle list and started flags; queueLock
 * guards the queue and the busy flag.
 */
#include "SimulatedMidiInputBackend.h"

#include "VirtualSourceLink.h"

namespace Quorvane
{

//==============================================================================
class SimulatedMidiInputBackend::Handle final : public MidiInputHandle
{
public:
    Handle (SimulatedMidiInputBackend& b, juce::MidiDeviceInfo i, juce::MidiInputCallback& c)
        : backend (b), info (std::move (i)), callback (c)
    {
        // The handle is registered but not started, so no message reaches it until start().
        backend.registerHandle (this);
    }

    ~Handle() override
    {
        // Unregister first: from then on the delivery thread cannot reach this handle.
        backend.unregisterHandle (this);
        // Unregistered already, so this handle gets no message from bytes the subscription queues
        // before it ends.
        subscription.reset();
    }

    void start() override { backend.setStarted (this, true); }
    void stop() override { backend.setStarted (this, false); }
    juce::MidiDeviceInfo getDeviceInfo() const override { return info; }

    SimulatedMidiInputBackend& backend;
    const juce::MidiDeviceInfo info;
    juce::MidiInputCallback& callback;
    bool started = false; // guarded by the backend's deliveryLock
    std::unique_ptr<VirtualSourceLink::Subscription> subscription;
};

//==============================================================================
class SimulatedMidiInputBackend::DeliveryThread final : public juce::Thread
{
public:
    explicit DeliveryThread (SimulatedMidiInputBackend& b)
        : juce::Thread ("SimulatedMidiInput"), backend (b) {}

    ~DeliveryThread() override
    {
        signalThreadShouldExit();
        wakeUp.signal();
        // The exit flag is set before the signal, so the woken loop sees it and ends; stopThread
        // then waits up to 2000 ms.
        stopThread (2000);
    }

    // Sleeps until a message is queued: inject signals after queueing, and the event keeps a
    // signal that comes before the wait, so none is missed and an idle program never wakes.
    void run() override
    {
        while (!threadShouldExit())
        {
            // deliverNext returns true after taking any message, so the whole queue is drained
            // before the thread sleeps.
            if (!backend.deliverNext())
                wakeUp.wait (-1);
        }
    }

    juce::WaitableEvent wakeUp;

private:
    SimulatedMidiInputBackend& backend;
};

//==============================================================================
SimulatedMidiInputBackend& SimulatedMidiInputBackend::getInstance()
{
    // Constructed on first use, which also starts its delivery thread.
    static SimulatedMidiInputBackend instance;
    return instance;
}

SimulatedMidiInputBackend::SimulatedMidiInputBackend()
    : thread (std::make_unique<DeliveryThread> (*this))
{
    thread->startThread (juce::Thread::Priority::high);
}

SimulatedMidiInputBackend::~SimulatedMidiInputBackend()
{
    // Stops the delivery thread in the destructor body, before any member it reads is destroyed.
    thread.reset();
}

juce::Array<juce::MidiDeviceInfo> SimulatedMidiInputBackend::getAvailableDevices()
{
    // Counts each listing; listDevices, which openDevice uses, is not counted.
    ++numListings;
    return listDevices();
}

juce::Array<juce::MidiDeviceInfo> SimulatedMidiInputBackend::listDevices() const
{
    juce::Array<juce::MidiDeviceInfo> result;

    {
        const juce::ScopedLock sl (devicesLock);
        result = hardwareInputs;
    }

    // Hardware inputs come first, then virtual sources; the latter are listed without holding
    // devicesLock.
    result.addArray (VirtualSourceLink::listSources());
    return result;
}

std::unique_ptr<MidiInputHandle> SimulatedMidiInputBackend::openDevice (const juce::String& identifier,
                                                                        juce::MidiInputCallback* callback)
{
    if (identifier.isEmpty() || callback == nullptr)
        return {};

    {
        const juce::ScopedLock sl (devicesLock);

        // The failure set is checked before the listing, so a failing identifier fails even when
        // it is not listed.
        if (failingIdentifiers.contains (identifier))
            return {};
    }

    for (auto& info : listDevices())
    {
        if (info.identifier != identifier)
            continue;

        // Opens the first listed entry with this identifier; an identifier that is not listed
        // gives nullptr.
        auto handle = std::make_unique<Handle> (*this, info, *callback);

        if (!isVirtualSource (identifier))
        {
            const juce::ScopedLock sl (devicesLock);
            // Only hardware openings are recorded for getNumOpenings, and the entry stays after
            // the handle is destroyed.
            openedIdentifiers.add (identifier);
            return handle;
        }

        // Each packet the virtual source emits is split into messages and queued under this
        // identifier.
        handle->subscription = VirtualSourceLink::subscribe (identifier,
                                                             [this, identifier] (const juce::uint8* data, int size)
                                                             { injectBytes (identifier, data, size); });

        // Returning nullptr destroys the handle, which unregisters it.
        if (handle->subscription == nullptr)
            return {};

        return handle;
    }

    return {};
}

bool SimulatedMidiInputBackend::isVirtualSource (const juce::String& identifier) const
{
    return identifier.startsWith (VirtualSourceLink::getIdentifierPrefix());
}

bool SimulatedMidiInputBackend::isPresent (const juce::String& identifier) const
{
    // A virtual source's bytes only arrive while its port exists (the subscription ends with it).
    if (isVirtualSource (identifier))
        return true;

    // A hardware input counts as present only while it is in hardwareInputs, so after removeInput,
    // deliverNext drops its queued messages.
    const juce::ScopedLock sl (devicesLock);

    for (auto& info : hardwareInputs)
        if (info.identifier == identifier)
            return true;

    return false;
}

//==============================================================================
void SimulatedMidiInputBackend::registerHandle (Handle* h)
{
    const juce::ScopedLock sl (deliveryLock);
    handles.add (h);
}

void SimulatedMidiInputBackend::unregisterHandle (Handle* h)
{
    const juce::ScopedLock sl (deliveryLock);
    handles.removeFirstMatchingValue (h);
}

void SimulatedMidiInputBackend::setStarted (Handle* h, bool shouldRun)
{
    // deliverNext holds deliveryLock across its whole callback loop, so once stop() or
    // unregistering returns on another thread, no callback for this handle is running.
    const juce::ScopedLock sl (deliveryLock);
    h->started = shouldRun;
}

bool SimulatedMidiInputBackend::deliverNext()
{
    Pending next;

    {
        const juce::ScopedLock sl (queueLock);

        if (queue.empty())
            return false;

        next = std::move (queue.front());
        queue.pop_front();
        // busy is set under the same lock that pops the message, so waitUntilDelivered never sees
        // an empty queue while a message is still in hand.
        busy = true;
    }

    // An unplugged input sends nothing, also what it had queued before it went.
    if (!isPresent (next.identifier))
    {
        busy = false;
        return true;
    }

    {
        // Every started handle with this identifier gets the message, in registration order.
        const juce::ScopedLock sl (deliveryLock);

        // By index: a callback may open or close inputs on this thread (the lock is recursive).
        for (int i = 0; i < handles.size(); ++i)
            if (auto* h = handles[i]; h->started && h->info.identifier == next.identifier)
                h->callback.handleIncomingMidiMessage (nullptr, next.message);
    }

    busy = false;
    return true;
}

//==============================================================================
void SimulatedMidiInputBackend::addInput (const juce::String& name, const juce::String& identifier)
{
    const juce::ScopedLock sl (devicesLock);
    // There is no duplicate check: adding an identifier twice lists it twice.
    hardwareInputs.add ({ name, identifier });
}

bool SimulatedMidiInputBackend::removeInput (const juce::String& identifier)
{
    const juce::ScopedLock sl (devicesLock);

    // Searching from the end removes only the last entry with this identifier; false when none
    // matches.
    for (int i = hardwareInputs.size(); --i >= 0;)
    {
        if (hardwareInputs.getReference (i).identifier == identifier)
        {
            hardwareInputs.remove (i);
            return true;
        }
    }

    return false;
}

bool SimulatedMidiInputBackend::renameInput (const juce::String& identifier, const juce::String& newName)
{
    const juce::ScopedLock sl (devicesLock);

    // Only the first entry with this identifier is renamed.
    for (auto& info : hardwareInputs)
    {
        if (info.identifier == identifier)
        {
            info.name = newName;
            return true;
        }
    }

    return false;
}

void SimulatedMidiInputBackend::setOpenFails (const juce::String& identifier, bool shouldFail)
{
    const juce::ScopedLock sl (devicesLock);
    // Removing first keeps a single entry however often failure is set, and lets false clear it.
    failingIdentifiers.removeString (identifier);

    if (shouldFail)
        failingIdentifiers.add (identifier);
}

void SimulatedMidiInputBackend::removeAllInputs()
{
    const juce::ScopedLock sl (devicesLock);
    // Open handles, queued messages and recorded openings are left as they are.
    hardwareInputs.clear();
    failingIdentifiers.clear();
}

void SimulatedMidiInputBackend::inject (const juce::String& identifier, const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back ({ identifier, message });
    }

    // Signalled after queueLock is released, so the woken thread can take the lock at once.
    thread->wakeUp.signal();
}

void SimulatedMidiInputBackend::injectBytes (const juce::String& identifier, const juce::uint8* data, int size)
{
    // A packet from a virtual source: split it into complete messages; bytes that do not
    // start a message and an unfinished SysEx are dropped, as a MIDI driver would.
    int pos = 0;

    while (pos < size)
    {
        const auto status = data[pos];

        // Bytes below 0x80 at a message start are skipped one at a time; e.g. 3C 64 90 3C 64 skips
        // two bytes, then queues a three-byte note-on.
        if (status < 0x80)
        {
            ++pos;
            continue;
        }

        int length = 0;

        if (status == 0xf0)
        {
            int end = pos + 1;

            // Scans to the first F7: for F0 7E 7F 06 01 F7 at pos 0, end is 5 and length 6; with
            // no F7, the rest of the packet is dropped.
            while (end < size && data[end] != 0xf7)
                ++end;

            if (end >= size)
                return;

            length = end - pos + 1;
        }
        else
        {
            // The length comes from the status byte, e.g. 3 for 90, 2 for C0 and 1 for F8.
            length = juce::MidiMessage::getMessageLengthFromFirstByte (status);
        }

        // A message cut off by the packet's end stops the scan, so a packet ending in 90 3C loses
        // those two bytes.
        if (pos + length > size)
            return;

        inject (identifier, juce::MidiMessage (data + pos, length));
        pos += length;
    }
}

bool SimulatedMidiInputBackend::waitUntilDelivered (int timeoutMs)
{
    // Polls every millisecond until the queue is empty and no message is being delivered, or the
    // deadline passes; false means the time ran out.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        {
            const juce::ScopedLock sl (queueLock);

            if (queue.empty() && !busy)
                return true;
        }

        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (1);
    }
}

int SimulatedMidiInputBackend::getNumOpenHandles (const juce::String& identifier) const
{
    const juce::ScopedLock sl (deliveryLock);
    int n = 0;

    // Counts registered handles, started or not.
    for (auto* h : handles)
        n += h->info.identifier == identifier ? 1 : 0;

    return n;
}

int SimulatedMidiInputBackend::getNumOpenings (const juce::String& identifier) const
{
    const juce::ScopedLock sl (devicesLock);
    int n = 0;

    // Counts every successful hardware opening, including handles already destroyed;
    // removeAllInputs does not reset it.
    for (auto& opened : openedIdentifiers)
        n += opened == identifier ? 1 : 0;

    return n;
}

int SimulatedMidiInputBackend::getNumStartedHandles (const juce::String& identifier) const
{
    const juce::ScopedLock sl (deliveryLock);
    int n = 0;

    // Only started handles count, since only they receive messages.
    for (auto* h : handles)
        n += (h->started && h->info.identifier == identifier) ? 1 : 0;

    return n;
}

} // namespace Quorvane
