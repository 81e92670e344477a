#pragma once

// The hub's connector at (127, 0, 0, 1) in the MIDI router and the opener of hardware MIDI
// inputs on request: it opens the inputs whose names the runtime tree's
// "CurrentlyNeededMidiInputDevices" lists, closes those that leave it, and keeps a wrapper per
// client tree of the runtime client list. In the hub nothing writes that key, so it opens
// nothing; whatever an opened input delivers is dropped.
//
// Owned by the hub's server. Construction, destruction, the opening pass and the client
// handlers run on the message thread; handleIncomingMidiMessage on an input's delivery thread
// (it touches nothing).

#include "ConnectionProperties.h"
#include "MidiConnector.h"
#include "MidiInputHandle.h"
#include "ServerRuntimeCallbacks.h"

class MidiProcessor : public juce::MidiInputCallback,
                      public Quorvane::MidiConnector
{
public:
    std::function<void (const juce::String& deviceName, const juce::String& message)> onDeviceStartError;
    std::function<void (const juce::StringArray& names)> onOpenedDevicesChanged;

    explicit MidiProcessor (Quorvane::QuorvaneApp& app);
    ~MidiProcessor() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    bool processInput (QuorvaneMessage& message) override;

    /** The opening pass for a list of needed input names. */
    void openNeededDevices (const juce::StringArray& names);

    const juce::StringArray& getOpenedDeviceNames() const { return openedDeviceNames; }
    juce::StringArray getOpenInputNames() const;
    int getNumClients() const { return clients.size(); }

    static const juce::String startErrorText; // "Midi Device Start error openDevice () failed"

private:
    void clientAdded (const ConnectionProperties& client);
    void clientRemoved (const ConnectionProperties& client);
    void closeInputsNamed (const juce::String& name);
    bool isOpen (const juce::String& name) const;

    juce::OwnedArray<ConnectionProperties, juce::CriticalSection> clients;
    juce::StringPairArray pairTable{ true };
    juce::CriticalSection secondLock;
    ServerRuntimeCallbacks runtimeCallbacks{ false };
    juce::StringArray neededDevices;
    juce::StringArray openedDeviceNames;
    std::vector<std::unique_ptr<Quorvane::MidiInputHandle>> openedInputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiProcessor)
};
