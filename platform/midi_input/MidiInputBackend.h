#pragma once

// The project's narrow view of the system's MIDI inputs: list them (name + identifier) and
// open one by identifier with a callback. Product code includes only this header and
// MidiInputHandle.h.
//
// Two implementations exist: one over juce::MidiInput (CoreMIDI on macOS, ALSA on Linux) and a
// simulated one that lists simulated hardware inputs plus the virtual sources of the
// virtual-port layer, as CoreMIDI does. get() chooses at every listing: JUCE's when it lists
// at least one input, otherwise the simulated one (a machine without any MIDI device cannot
// open anything through JUCE). So a device plugged in later is seen at the next listing.
//
// Threads: list and open on the message thread. The callback's handleIncomingMidiMessage runs
// on the input's delivery thread with complete messages (a SysEx arrives whole). Its source
// argument is the juce::MidiInput when JUCE delivers, and nullptr for a simulated input.

#include "MidiInputHandle.h"

#include <memory>

namespace Quorvane
{

class MidiInputBackend
{
public:
    virtual ~MidiInputBackend() = default;

    /** The inputs present now, in the system's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;

    /** Opens the input with this identifier; nullptr when there is none or it cannot be
        opened. The input is stopped until MidiInputHandle::start(). */
    virtual std::unique_ptr<MidiInputHandle> openDevice (const juce::String& identifier,
                                                         juce::MidiInputCallback* callback) = 0;

    /** "JUCE" or "Simulated", for logs and tests. */
    virtual juce::String getBackendName() const = 0;

    /** The inputs this process uses: one object, which chooses its backend at every listing. */
    static MidiInputBackend& get();

    /** Makes get() return the simulated inputs from now on. Only the test hooks call it,
        before anything has opened an input. */
    static void useSimulatedBackend();

    /** Undoes useSimulatedBackend. Only the test hooks call it. */
    static void chooseAtEveryListing();
};

} // namespace Quorvane
