#include "BmidiWrapper.h"
#include "MidiPacketSplitter.h"

#include <map>

const juce::String BmidiWrapper::bmidiPortApplicationID ("Partiscope");

namespace
{
// The record of what each port's echo passed on, by port name, as the kit keeps one handle
// per port name. Made at the first connection and kept for the life of the process, as the
// kit keeps its handles: the kit goes on calling the echo after the wrapper is gone.
Quorvane::SoundingNotes& echoedNotesOf (const juce::String& portName)
{
    static auto* const guard = new std::mutex();
    static auto* const records = new std::map<juce::String, std::unique_ptr<Quorvane::SoundingNotes>>();

    const std::lock_guard<std::mutex> lock (*guard);
    auto& record = (*records)[portName];

    if (record == nullptr)
        record = std::make_unique<Quorvane::SoundingNotes>();

    return *record;
}
} // namespace

BmidiWrapper::BmidiWrapper() : juce::Thread ("BmidiWrapper")
{
    selfReference = this;
}

BmidiWrapper::~BmidiWrapper()
{
    {
        const std::lock_guard<std::mutex> guard (handOffMutex);
        handOffDone = true;
    }

    handOffCondition.notify_all();
    stopThread (200);
    stopTimer();
    masterReference.clear();

    {
        const juce::ScopedLock sl (lock);
        openOutputs.clear();
        ownedOutputs.clear();
    }

    // No port call here: the ports, and their echo, stay until the process ends, which takes
    // them away from their readers. Sends are no port change, so the notes still sounding are
    // ended now. The echo may pass on a note meanwhile; this is the hub's end, so it is not
    // stopped for that.
    for (juce::HashMap<int, Quorvane::SoundingNotes*>::Iterator i (echoedNotes); i.next();)
        endSoundingNotes (i.getKey());
}

int BmidiWrapper::getPortKey (const juce::String& portName)
{
    if (portName.contains (Quorvane::LoopbackDeviceName))
        return loopbackPortKey;

    if (portName.contains (Quorvane::MergerDeviceName))
        return mergerPortKey;

    return portName.getTrailingIntValue();
}

void BmidiWrapper::createNewDevice (const juce::String& portName, bool withDestination, bool)
{
    if (BMIDI_GetPortIndexByName (bmidiPortApplicationID, portName) >= 0)
        return;

    int index = -1;
    BMIDI_AddPort (bmidiPortApplicationID, portName, withDestination ? portName : juce::String(), &index);
}

int BmidiWrapper::getNumPorts (const juce::String&)
{
    int count = 0;

    for (int i = 0; i < BMIDI_GetPortCount (bmidiPortApplicationID); ++i)
    {
        BmidiPortInfo info;

        if (BMIDI_GetPortInfo (bmidiPortApplicationID, i, info) != bmidiOk || info.sides <= 0)
            continue;

        if (info.sourceName.contains (Quorvane::QuorvaneDeviceName)
            || info.destinationName.contains (Quorvane::QuorvaneDeviceName))
            ++count;
    }

    return count;
}

void BmidiWrapper::postToSelf (std::function<void (BmidiWrapper&)> call)
{
    juce::MessageManager::callAsync (
        [weakThis = selfReference, call = std::move (call)]
        {
            if (auto* self = weakThis.get())
                call (*self);
        });
}

void BmidiWrapper::connectToDevice (const juce::String& portName)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto slot = std::make_unique<BMIDI_HANDLE_TYPE*> (nullptr);
    const auto index = BMIDI_GetPortIndexByName (bmidiPortApplicationID, portName);
    auto& notes = echoedNotesOf (portName);
    const auto result =
        BMIDI_Connect (bmidiPortApplicationID, index, bmidiModeSendAndReceive, bmidiCallback, &notes, slot.get());

    if (result != bmidiOk)
    {
        postToSelf ([portName] (BmidiWrapper& self) { self.couldNotConnectToDevice (portName); });

        const juce::ScopedLock sl (lock);
        failedDevices.add (portName);
        return;
    }

    const auto key = getPortKey (portName);
    portHandles.set (key, slot.get());
    echoedNotes.set (key, &notes);

    if (key == mergerPortKey)
        mergerHandle.store (*slot, std::memory_order_release);

    handleSlots.push_back (std::move (slot));
    postToSelf ([portName] (BmidiWrapper& self) { self.deviceConnected (portName); });
}

void BmidiWrapper::disconnectDevice (const juce::String& portName)
{
    closeDevice (portName, bmidiModeSendAndReceive);
}

void BmidiWrapper::closeForRemoval (const juce::String& portName)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The merger's notes are the merger's own: it ends them before it lets the port go.
    if (getPortKey (portName) == mergerPortKey)
    {
        disconnectDevice (portName);
        return;
    }

    // Once the receiving side is closed the echo runs no more, so its record is final and the
    // notes are ended after the last one it passed on. The removal closes the sending side.
    if (closeDevice (portName, bmidiModeReceive) != nullptr)
        endSoundingNotes (getPortKey (portName));
}

BMIDI_HANDLE_TYPE* BmidiWrapper::closeDevice (const juce::String& portName, int mode)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only the hub's own ports have a key here: any other name closes nothing.
    const auto isHubPort = portName.contains (Quorvane::LoopbackDeviceName)
                        || portName.contains (Quorvane::MergerDeviceName)
                        || portName.contains (Quorvane::QuorvaneDeviceName);
    const auto key = isHubPort ? getPortKey (portName) : 0;

    if (key == 0)
        return nullptr;

    // Withdraw the merger handle from the MIDI input threads before the port closes: a send
    // that already holds it finishes harmlessly, later ones find no handle.
    if (key == mergerPortKey)
        mergerHandle.store (nullptr, std::memory_order_release);

    auto** slot = portHandles[key];

    if (slot == nullptr || *slot == nullptr)
        return nullptr;

    if (BMIDI_Disconnect (*slot, mode) == bmidiOk)
        postToSelf ([portName] (BmidiWrapper& self) { self.deviceDisconnected (portName); });

    return *slot;
}

void BmidiWrapper::endSoundingNotes (int key)
{
    auto** slot = portHandles[key];
    auto* notes = echoedNotes[key];

    if (slot == nullptr || *slot == nullptr || notes == nullptr)
        return;

    notes->endAll ([handle = *slot] (const juce::uint8* message, int numBytes) { BMIDI_Send (handle, message, numBytes); },
                   [] (int, int, bool) { return false; });
}

bool BmidiWrapper::sendToMergerPort (const juce::uint8* data, int numBytes) const noexcept
{
    auto* handle = mergerHandle.load (std::memory_order_acquire);
    return handle != nullptr && BMIDI_Send (handle, data, numBytes) == bmidiOk;
}

bool BmidiWrapper::sendToMergerPort (const juce::MidiMessage& message) const noexcept
{
    return sendToMergerPort (message.getRawData(), message.getRawDataSize());
}

void BmidiWrapper::bmidiCallback (BMIDI_HANDLE_TYPE* handle, const unsigned char* data, int length, void* userData)
{
    if (userData == nullptr || length <= 0)
        return;

    auto& notes = *static_cast<Quorvane::SoundingNotes*> (userData);

    // Sends straight from the packet's bytes: no lock, no allocation, no wrapper member. Only
    // what was sent counts as sounding.
    Quorvane::MidiPacketSplitter::split (data, length, [handle, &notes] (const juce::uint8* message, int numBytes)
                                         {
                                             if (BMIDI_Send (handle, message, numBytes) == bmidiOk)
                                                 notes.passOn (message, numBytes);
                                         });
}

void BmidiWrapper::sendPortConnectionsUpdatedNotificationAsync (int numConnected, int numAdditional)
{
    postToSelf ([numConnected, numAdditional] (BmidiWrapper& self)
                { self.portConnectionUpdateDone (numConnected, numAdditional); });
}

void BmidiWrapper::deviceConnected (const juce::String&) {}
void BmidiWrapper::deviceDisconnected (const juce::String&) {}
void BmidiWrapper::couldNotConnectToDevice (const juce::String&) {}
void BmidiWrapper::couldNotConnectToOneOrMoreDevices (const juce::StringArray&) {}
void BmidiWrapper::portConnectionUpdateDone (int, int) {}

//==============================================================================
void BmidiWrapper::timerCallback()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);

    updateRequested = true;
}

void BmidiWrapper::run()
{
    while (! threadShouldExit())
    {
        if (! updateRequested.exchange (false))
        {
            juce::StringArray wanted;

            {
                const juce::ScopedLock sl (lock);
                wanted = wantedDevices;
            }

            if (! wanted.isEmpty() && ! initialPassDone)
                updateRequested = true;

            wait (200);
            continue;
        }

        runConnectionPass();
    }
}

void BmidiWrapper::runConnectionPass()
{
    juce::StringArray wanted;

    {
        const juce::ScopedLock sl (lock);
        failedDevices.clear();
        wanted = wantedDevices;
    }

    auto devices = getAvailableMidiDevicesOnMessageThread<juce::MidiOutput> (Quorvane::QuorvaneDeviceName);

    if (threadShouldExit())
        return;

    if (! connectAllPorts)
        for (int i = devices.size(); --i >= 0;)
            if (! wanted.contains (devices.getReference (i).name))
                devices.remove (i);

    auto isListed = [&devices] (const juce::String& name)
    {
        for (const auto& device : devices)
            if (device.name == name)
                return true;

        return false;
    };

    juce::StringArray alreadyConnected;

    {
        const juce::ScopedLock sl (lock);

        for (int i = ownedOutputs.size(); --i >= 0;)
        {
            auto* output = ownedOutputs.getUnchecked (i);
            const auto name = output->getName();

            if (isListed (name))
                continue;

            connectedDevices.removeString (name);
            openOutputs.removeValue (output);
            ownedOutputs.remove (i);
        }

        alreadyConnected = connectedDevices;
    }

    int numPosted = 0;

    for (int i = 0; i < devices.size(); ++i)
    {
        const auto device = devices.getReference (i);

        if (alreadyConnected.contains (device.name))
            continue;

        const auto isLast = i == devices.size() - 1;
        const auto key = device.name.getTrailingIntValue();
        postToSelf ([device, key, isLast] (BmidiWrapper& self) { self.openDeviceOnMessageThread (device, key, isLast); });
        ++numPosted;
    }

    if (numPosted == 0)
    {
        const juce::ScopedLock sl (lock);
        sendPortConnectionsUpdatedNotificationAsync (connectedDevices.size(), additionalDevices.size());
    }
}

void BmidiWrapper::openDeviceOnMessageThread (const juce::MidiDeviceInfo& device, int key, bool isLastDevice)
{
    JUCE_ASSERT_MESSAGE_THREAD

    bool alreadyOpen = false;

    {
        const juce::ScopedLock sl (lock);
        alreadyOpen = openOutputs.contains (key);
    }

    if (! alreadyOpen)
    {
        auto output = juce::MidiOutput::openDevice (device.identifier);

        if (output == nullptr)
        {
            couldNotConnectToDevice (device.name);
            const juce::ScopedLock sl (lock);
            failedDevices.add (device.name);
        }
        else
        {
            {
                const juce::ScopedLock sl (lock);

                if (auto* previous = openOutputs[key])
                    ownedOutputs.removeObject (previous);

                openOutputs.set (key, output.get());
                ownedOutputs.add (output.release());
                connectedDevices.add (device.name);
            }

            deviceConnected (device.name);
        }
    }

    if (! isLastDevice)
        return;

    juce::StringArray failed;
    int numConnected = 0;

    {
        const juce::ScopedLock sl (lock);
        failed = failedDevices;
        numConnected = connectedDevices.size();
    }

    if (! failed.isEmpty())
        couldNotConnectToOneOrMoreDevices (failed);

    sendPortConnectionsUpdatedNotificationAsync (numConnected, additionalDevices.size());
    initialPassDone = true;
}
