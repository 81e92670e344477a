#pragma once

// Sends the MIDI of the inputs the user chose for merging into the hub's "Quorvane Merger
// Port" while the merger switch is on. Keeps the choice by device identifier in the persisted
// "MidiMergerProperties" tree and copies it back onto the runtime device list, opens and closes
// the chosen inputs, reports each opening in the entry's "ConnectionError", and adds or removes
// the merger port when the switch changes.
//
// Each open input keeps the notes and pedals it passed on that are still sounding. An input
// that closes for any reason (unticked, unplugged, the switch off, the merger going with the
// hub) first ends them on the merger port, except a key or pedal that another open input still
// holds on the same channel; with the switch off, the inputs close before the port goes.
//
// Owned by the hub's server, built last. Tree handlers, updates and the switch run on the
// message thread. passOn runs on the input's delivery thread: it reads only atomics (the switch
// copy and the port manager's merger handle) and writes only that input's record of sounding
// notes; it takes no lock and allocates nothing.

#include "AsyncHelper.h"
#include "MidiInputDeviceListCallbacks.h"
#include "MidiInputHandle.h"
#include "MidiMergerCallbacks.h"
#include "SoundingNotes.h"
#include "ValueWrapper.h"

namespace Quorvane
{
class QuorvaneApp;
class MidiPortManager;
} // namespace Quorvane

class MidiMerger
{
public:
    /** Called first for every incoming message when set (before inputs are opened). */
    std::function<void (const juce::MidiMessage&)> onMidiMessage;

    MidiMerger (Quorvane::QuorvaneApp& server, Quorvane::MidiPortManager& portManager);
    ~MidiMerger();

    /** Copies the stored merge choice onto the device list's "AddToMerger". */
    void udpateMidiDevicePropertyMergerState();

    /** Makes the opened inputs match the device list and the switch, after copying the stored
        choice onto the list's entries. */
    void updateMidiConnections();

    /** The identifiers of the inputs open for merging, in opening order (for tests). */
    juce::StringArray getOpenedInputIdentifiers() const;

private:
    class MergedInput;

    void passOn (const juce::MidiMessage& message, Quorvane::SoundingNotes& notes) const;
    void closeInput (size_t index);
    void endSoundingNotes (MergedInput& input);
    bool isHeldByAnOpenInput (int channel, int number, bool isPedal) const;

    void onDeviceAddedToMerger (Quorvane::MidiDeviceProperties entry, bool added);
    void onMergedDeviceIdentifiersChanged (const juce::StringArray&);
    void onMergerPortActiveChanged (bool active);
    void onToggleRetryConnections();

    void closeAllInputs();
    void openWantedInputs (const juce::StringArray& wanted);
    bool isSwitchOn() const;

    Quorvane::QuorvaneApp& server;
    Quorvane::MidiPortManager& portManager;
    Quorvane::MidiInputDeviceListCallbacks deviceListCallbacks{ false };
    MidiMergerCallbacks mergerCallbacks{ false };
    std::vector<std::unique_ptr<MergedInput>> openedInputs;
    ValueWrapper<bool> mergerPortActive;
    AsyncHelper stateUpdater;
    AsyncHelper connectionUpdater;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMerger)
};
