#pragma once

// MidiInputBackend for machines without MIDI hardware (and for the tests): it lists simulated
// hardware inputs, which only the test hooks add, rename and remove, followed by the virtual
// sources that the virtual-port layer has created, as CoreMIDI lists them. Messages reach open,
// started inputs on the layer's own delivery thread "SimulatedMidiInput", one complete message
// per call (a SysEx whole), like CoreMIDI's callback thread. A hardware input that has been
// removed delivers nothing: messages still queued for it are dropped.
//
// One instance per process (getInstance). Listing and opening run on the message thread; the
// hooks may be called from any thread. Locks: devicesLock guards the input table, queueLock
// the pending messages (a leaf lock), deliveryLock is held while a callback runs and while a
// handle starts, stops or closes, so none of these returns while its callback still runs.

#include "MidiInputBackend.h"

#include <deque>

namespace Quorvane
{

class SimulatedMidiInputBackend final : public MidiInputBackend
{
public:
    static SimulatedMidiInputBackend& getInstance();
    ~SimulatedMidiInputBackend() override;

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<MidiInputHandle> openDevice (const juce::String& identifier,
                                                 juce::MidiInputCallback* callback) override;
    juce::String getBackendName() const override { return "Simulated"; }

    //==============================================================================
    // Used by the test hooks (MidiInputTestHooks.h) only.
    void addInput (const juce::String& name, const juce::String& identifier);
    bool removeInput (const juce::String& identifier);
    bool renameInput (const juce::String& identifier, const juce::String& newName);
    void setOpenFails (const juce::String& identifier, bool shouldFail);
    void removeAllInputs();
    void inject (const juce::String& identifier, const juce::MidiMessage& message);
    bool waitUntilDelivered (int timeoutMs);
    int getNumOpenHandles (const juce::String& identifier) const;
    int getNumStartedHandles (const juce::String& identifier) const;

    /** How many handles have been opened for this hardware input since the process started. */
    int getNumOpenings (const juce::String& identifier) const;

    /** How many times getAvailableDevices() has been called since the process started. */
    int getNumListings() const { return numListings.load(); }

    /** Splits raw bytes from a virtual source into complete messages and queues them. */
    void injectBytes (const juce::String& identifier, const juce::uint8* data, int size);

private:
    SimulatedMidiInputBackend();

    class Handle;
    class DeliveryThread;
    struct Pending
    {
        juce::String identifier;
        juce::MidiMessage message;
    };

    void registerHandle (Handle*);
    void unregisterHandle (Handle*);
    void setStarted (Handle*, bool);
    bool deliverNext();
    juce::Array<juce::MidiDeviceInfo> listDevices() const;
    bool isVirtualSource (const juce::String& identifier) const;
    bool isPresent (const juce::String& identifier) const;

    juce::CriticalSection devicesLock;
    juce::Array<juce::MidiDeviceInfo> hardwareInputs;
    juce::StringArray failingIdentifiers;
    juce::StringArray openedIdentifiers; // one entry per opening, guarded by devicesLock

    juce::CriticalSection deliveryLock;
    juce::Array<Handle*> handles;

    juce::CriticalSection queueLock;
    std::deque<Pending> queue;
    std::atomic<bool> busy{ false };
    std::atomic<int> numListings{ 0 };

    std::unique_ptr<DeliveryThread> thread;

    JUCE_DECLARE_NON_COPYABLE (SimulatedMidiInputBackend)
};

} // namespace Quorvane
