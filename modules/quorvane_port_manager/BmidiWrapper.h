#pragma once

// The hub's only contact with the virtual-MIDI-port kit: creates the hub's ports under one
// application id, opens and closes them, keeps their handles by port key, and echoes whatever
// another program writes into a port straight back out of the same port. The echo keeps the
// notes and pedals it passed on that are still sounding, so that a port closed for removal, or
// left behind when the wrapper goes (the hub quitting), first ends them for its readers.
//
// Owned by Quorvane::MidiPortManager. Port changes run on the message thread. The echo
// (bmidiCallback) runs on the kit's receive thread and touches no member: it writes only the
// port's record of sounding notes, kept by port name for the life of the process as the kit
// keeps its handles, since the kit goes on calling the echo after the wrapper is gone.
// sendToMergerPort() may run on any thread: it reads only an atomic handle, lock-free.
//
// The second working mode (run/timerCallback: juce::MidiOutput connections to the numbered
// ports from the wrapper's own thread) is built but the hub never starts it.

#include "Bmidi.h"
#include "QuorvanePortNames.h"
#include "SoundingNotes.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BmidiWrapper : public juce::Thread, public juce::Timer
{
public:
    BmidiWrapper();
    ~BmidiWrapper() override;

    /** The kit application id of every call the hub makes. */
    static const juce::String bmidiPortApplicationID;

    static constexpr int loopbackPortKey = 0x11110000;
    static constexpr int mergerPortKey = 0x11110001;

    /** Loopback and merger keys by name (loopback tested first), else the trailing number. */
    static int getPortKey (const juce::String& portName);

    /** Adds a port with a source named portName, and a destination of the same name when
        withDestination is true, unless a port of that name exists. The last argument is unused. */
    static void createNewDevice (const juce::String& portName, bool withDestination, bool unused = false);

    /** The number of numbered ports in existence. The argument is unused. */
    static int getNumPorts (const juce::String& unused = {});

    /** Message thread: opens the port for sending and echoing and keeps its handle under its key. */
    void connectToDevice (const juce::String& portName);

    /** Message thread: closes the port's handle. The merger handle is withdrawn first. */
    void disconnectDevice (const juce::String& portName);

    /** Message thread, just before the port is removed: stops its echo, then ends on its
        source the notes and pedals the echo passed on that are still sounding. The sending
        side stays open for the removal to close. The merger port, which has no echo, is
        disconnected as by disconnectDevice. */
    void closeForRemoval (const juce::String& portName);

    /** Any thread, lock-free: sends one complete MIDI message into the merger port; does
        nothing while the merger port is not open. True when it was sent. */
    bool sendToMergerPort (const juce::uint8* data, int numBytes) const noexcept;
    bool sendToMergerPort (const juce::MidiMessage& message) const noexcept;

    /** The merger port's open handle, or null; any thread. */
    BMIDI_HANDLE_TYPE* getMergerPortHandle() const noexcept { return mergerHandle.load (std::memory_order_acquire); }

    /** The kit's receive callback: the echo. Runs on the kit's thread; userData is the port's
        Quorvane::SoundingNotes. */
    static void bmidiCallback (BMIDI_HANDLE_TYPE* handle, const unsigned char* data, int length, void* userData);

    /** Posts portConnectionUpdateDone with the two numbers (skipped once the wrapper is gone). */
    void sendPortConnectionsUpdatedNotificationAsync (int numConnected, int numAdditional);

    /** Lists the devices of DeviceType (juce::MidiOutput) whose names contain nameFilter
        (ignoring case); from another thread, hands the listing to the message thread and waits. */
    template <typename DeviceType>
    juce::Array<juce::MidiDeviceInfo> getAvailableMidiDevicesOnMessageThread (const juce::String& nameFilter);

    void run() override;

    // Notification hooks, always called on the message thread; empty here.
    virtual void deviceConnected (const juce::String& portName);
    virtual void deviceDisconnected (const juce::String& portName);
    virtual void couldNotConnectToDevice (const juce::String& portName);
    virtual void couldNotConnectToOneOrMoreDevices (const juce::StringArray& portNames);
    virtual void portConnectionUpdateDone (int numConnected, int numAdditional);

    void timerCallback() override;

    /** Filled by the port manager when given a MIDI function; nothing calls it. */
    std::function<void (const juce::MidiMessage&)> midiCallback;

    /** Per port key, the slot holding the port's open handle. Message thread only: other
        threads use getMergerPortHandle()/sendToMergerPort(). Slots stay valid while the wrapper
        lives, also after their entry was replaced. */
    juce::HashMap<int, BMIDI_HANDLE_TYPE**> portHandles;

    juce::StringArray connectedDevices; // thread mode: ports with an open juce::MidiOutput
    juce::StringArray failedDevices;    // ports that failed to open
    juce::CriticalSection lock;         // guards failedDevices, wantedDevices and the thread mode's outputs
    bool connectAllPorts = false;
    juce::StringArray wantedDevices;
    juce::StringArray additionalDevices;
    bool keepHandOffDone = false;

    std::mutex handOffMutex;
    std::condition_variable handOffCondition;
    std::atomic<bool> handOffDone { false };
    std::atomic<bool> updateRequested { false };
    std::atomic<bool> initialPassDone { false };

    juce::HashMap<int, juce::MidiOutput*> openOutputs;
    juce::OwnedArray<juce::MidiOutput> ownedOutputs;

private:
    void postToSelf (std::function<void (BmidiWrapper&)> call);
    void runConnectionPass();
    void openDeviceOnMessageThread (const juce::MidiDeviceInfo& device, int key, bool isLastDevice);
    BMIDI_HANDLE_TYPE* closeDevice (const juce::String& portName, int mode);
    void endSoundingNotes (int key);

    // Taken once at construction, so the wrapper's own thread only ever copies it.
    juce::WeakReference<BmidiWrapper> selfReference;

    std::vector<std::unique_ptr<BMIDI_HANDLE_TYPE*>> handleSlots;
    std::atomic<BMIDI_HANDLE_TYPE*> mergerHandle { nullptr };
    juce::HashMap<int, Quorvane::SoundingNotes*> echoedNotes; // per port key; message thread only
    juce::Array<juce::MidiDeviceInfo> handedOffDevices; // guarded by handOffMutex

    JUCE_DECLARE_WEAK_REFERENCEABLE (BmidiWrapper)
    JUCE_DECLARE_NON_COPYABLE (BmidiWrapper)
};

//==============================================================================
template <typename DeviceType>
juce::Array<juce::MidiDeviceInfo> BmidiWrapper::getAvailableMidiDevicesOnMessageThread (const juce::String& nameFilter)
{
    auto listDevices = [nameFilter]
    {
        juce::Array<juce::MidiDeviceInfo> devices;

        for (const auto& device : DeviceType::getAvailableDevices())
            if (device.name.containsIgnoreCase (nameFilter))
                devices.add (device);

        return devices;
    };

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        return listDevices();

    juce::MessageManager::callAsync (
        [weakThis = selfReference, listDevices]
        {
            auto* self = weakThis.get();

            if (self == nullptr)
                return;

            auto devices = listDevices();

            {
                const std::lock_guard<std::mutex> guard (self->handOffMutex);
                self->handedOffDevices = devices;
                self->handOffDone = true;
            }

            self->handOffCondition.notify_all();
        });

    std::unique_lock<std::mutex> guard (handOffMutex);

    // Wake now and then to notice a stop request: the message loop may never run the listing.
    while (! handOffDone && ! threadShouldExit())
        handOffCondition.wait_for (guard, std::chrono::milliseconds (50));

    auto devices = handedOffDevices;

    if (! keepHandOffDone)
        handOffDone = false;

    return devices;
}
