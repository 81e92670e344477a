#pragma once

// MidiInputBackend over juce::MidiInput, for machines with real MIDI devices. Stateless: every
// call goes straight to JUCE. Message thread for listing and opening; JUCE delivers on its
// MIDI thread.

#include "MidiInputBackend.h"

namespace Quorvane
{

class JuceMidiInputBackend final : public MidiInputBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<MidiInputHandle> openDevice (const juce::String& identifier,
                                                 juce::MidiInputCallback* callback) override;
    juce::String getBackendName() const override { return "JUCE"; }

    /** Replaces JUCE's listing (nullptr restores it). Only the test hooks call it: it lets a
        test play a device that is plugged in or out. */
    using Listing = juce::Array<juce::MidiDeviceInfo> (*)();
    static void setListingForTests (Listing listing);
};

} // namespace Quorvane
