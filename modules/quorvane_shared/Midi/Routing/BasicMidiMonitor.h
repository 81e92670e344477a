#pragma once

// The note monitor of a connector: tracks which note numbers are sounding (on any
// channel) and whether the sustain pedal is down. Several threads may apply messages at
// once, so the note bits and the pedal are atomics; other threads read them as a snapshot.

#include "MonitorBase.h"

#include <atomic>

namespace Quorvane
{

class BasicMidiMonitor : public MonitorBase
{
public:
    BasicMidiMonitor() = default;

    /** Note-on / note-off of note n, sustain down / up; clears monitorMarker. False, and
        nothing changed, while disabled. Note numbers above 127 are never recorded. */
    bool apply (QuorvaneMessage& message) override;

    /** Forgets every note and the pedal; enabled keeps its value. */
    void clear() override;

    NoteSet getActiveNotes() const override;
    bool hasActiveNotes() const noexcept;
    bool isNoteActive (int noteNumber) const noexcept;

    std::atomic<bool> enabled{ true };
    std::atomic<bool> sustain{ false };

private:
    bool setNote (int noteNumber, bool on) noexcept;

    std::atomic<juce::uint64> activeNotes[2] = { { 0 }, { 0 } };

    JUCE_DECLARE_NON_COPYABLE (BasicMidiMonitor)
};

} // namespace Quorvane
