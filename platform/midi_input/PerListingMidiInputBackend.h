#pragma once

// The MidiInputBackend that MidiInputBackend::get() hands out: it chooses at every listing,
// JUCE's inputs when JUCE lists any, the simulated ones otherwise, so a device plugged in
// while the program runs appears at the next scan even on a machine that had none at start.
// An input is opened by the backend that listed it last. One instance per process; message
// thread, like the backends it chooses between.

#include "MidiInputBackend.h"

#include <atomic>

namespace Quorvane
{

class PerListingMidiInputBackend final : public MidiInputBackend
{
public:
    PerListingMidiInputBackend (MidiInputBackend& juceInputs, MidiInputBackend& simulatedInputs);

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<MidiInputHandle> openDevice (const juce::String& identifier,
                                                 juce::MidiInputCallback* callback) override;

    /** The name of the backend chosen at the latest listing (before the first, of the one a
        listing would choose now). */
    juce::String getBackendName() const override;

private:
    /** Lists JUCE's inputs and makes the choice; the simulated listing is left to the caller. */
    MidiInputBackend& choose (juce::Array<juce::MidiDeviceInfo>& juceListing);

    MidiInputBackend& juceBackend;
    MidiInputBackend& simulatedBackend;
    std::atomic<MidiInputBackend*> chosen{ nullptr };

    JUCE_DECLARE_NON_COPYABLE (PerListingMidiInputBackend)
};

} // namespace Quorvane
