#pragma once

// Schema of the runtime input device list (tree "MidiInputDeviceListProperties"): one
// MidiDeviceProperties entry per listed MIDI input, kept sorted by name. Message thread only.

#include "MidiDeviceProperties.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace Quorvane
{

class MidiInputDeviceListProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;
    static const juce::Identifier ListUpdatedToggleId;
    static const juce::Identifier AvailableDevicesId; // root of the XML text sent to clients

    explicit MidiInputDeviceListProperties (bool createNew = false);

    void initValueTree() override {}
    void processValueTree() override {}

    /** The first entry whose "Identifier" equals the device's; invalid when there is none. */
    MidiDeviceProperties getDevice (const juce::MidiDeviceInfo& info) const;

    /** The entry at this position; invalid when out of range or not an entry. */
    MidiDeviceProperties getDevice (int index) const;

    int getNumDevices() const { return state.getNumChildren(); }

    juce::Array<MidiDeviceProperties> getDevices() const;

    /** The list as the XML text sent to clients (root "AvailableDevices"). */
    juce::String getDevicesAsString() const;

    /** Appends the entry and re-sorts all entries by name (stable, natural, case-insensitive). */
    void addDevice (const MidiDeviceProperties& device);

    /** Removes the entry when it is a child of this list. */
    void removeDevice (const MidiDeviceProperties& device);
};

} // namespace Quorvane
