#pragma once

// Polls the system's MIDI inputs (or outputs) once a second and reports every device that
// appeared or disappeared since the previous poll; mirrors the sorted list as the children of
// a "MidiDeviceScanner" tree inside the application's runtime tree. Owned by the input device
// list. Message thread only: the timer, the poll and both notifications run there.

#include "QVObject.h"
#include "ValueTreeWrapper.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace Quorvane
{

class MidiDeviceScanner : public QVObject,
                          public juce::Timer
{
public:
    /** Schema of the mirror tree: one "MidiDeviceInfo" child per device, sorted. */
    class Properties : public ValueTreeWrapper
    {
    public:
        static const juce::Identifier ID;       // "MidiDeviceScanner"
        static const juce::Identifier DeviceId; // "MidiDeviceInfo"
        static const juce::Identifier NameId;
        static const juce::Identifier IdentifierId;

        Properties();

        void initValueTree() override {}
        void processValueTree() override {}

        /** The record of a "MidiDeviceInfo" tree; two empty strings for any other tree. */
        static juce::MidiDeviceInfo valueTreeToDeviceInfo (const juce::ValueTree& tree);
    };

    /** Reacts to children added to or removed from a mirror tree, once made to listen. */
    class Callbacks : public Properties
    {
    public:
        std::function<void (const juce::MidiDeviceInfo&)> onDeviceInfoAdded;
        std::function<void (const juce::MidiDeviceInfo&, int)> onDeviceInfoRemoved;

        Callbacks() = default;
        ~Callbacks() override;

        /** Registers this object as a listener of its tree (the scanner's own mirror never does). */
        void startListening();

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    private:
        bool isOwnDeviceChild (const juce::ValueTree& parent, const juce::ValueTree& child) const;
    };

    std::function<void (const juce::MidiDeviceInfo&)> onDeviceAppeared;
    std::function<void (const juce::MidiDeviceInfo&)> onDeviceDisappeared;

    /** deviceKind 0 scans MIDI inputs, any other value MIDI outputs. Starts the 1000 ms poll. */
    MidiDeviceScanner (QuorvaneApp& app, int deviceKind);
    ~MidiDeviceScanner() override;

    /** One poll: report the changes since the previous one and update the mirror tree. */
    void scanDevices();

    void timerCallback() override;

    /** The mirror tree (invalid when it could not be attached). */
    juce::ValueTree getMirrorTree() const { return mirror.state; }

    /** The device list of the previous poll, sorted by identifier. */
    const juce::Array<juce::MidiDeviceInfo>& getLastDevices() const { return lastDevices; }

private:
    juce::Array<juce::MidiDeviceInfo> fetchSortedDevices() const;

    int deviceKind;
    juce::Array<juce::MidiDeviceInfo> lastDevices;
    Callbacks mirror;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceScanner)
};

} // namespace Quorvane
