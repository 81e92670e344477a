/*
 * Records note-on and note-off messages as bits in two atomic 64-bit words, one bit per note
 * number, and tracks the sustain pedal in an atomic flag. apply reports whether a message changed
 * that state, and the query methods read the same words.
 */
#include "BasicMidiMonitor.h"

#include "MidiMessageKinds.h"

namespace Quorvane
{

namespace Kinds = MidiMessageKinds;

bool BasicMidiMonitor::apply (QuorvaneMessage& message)
{
    if (!enabled.load())
        return false;

    // Runs for every message while enabled, including ones that are neither notes nor pedals.
    message.flags &= ~(juce::uint32) QuorvaneMessage::monitorMarker;

    if (Kinds::isNoteOn (message))
        return setNote (Kinds::getNoteNumber (message), true);

    if (Kinds::isNoteOff (message))
        return setNote (Kinds::getNoteNumber (message), false);

    if (Kinds::isSustainDown (message))
        return !sustain.exchange (true);

    if (Kinds::isSustainUp (message))
        return sustain.exchange (false);

    return false;
}

bool BasicMidiMonitor::setNote (int noteNumber, bool on) noexcept
{
    if (noteNumber < 0 || noteNumber > 127)
        return false;

    auto& word = activeNotes[noteNumber / 64];
    // Note 70 maps to word 1, bit 6.
    const auto bit = (juce::uint64) 1 << (noteNumber % 64);

    if (on)
        return (word.fetch_or (bit) & bit) == 0;

    return (word.fetch_and (~bit) & bit) != 0;
}

void BasicMidiMonitor::clear()
{
    activeNotes[0] = 0;
    activeNotes[1] = 0;
    sustain = false;
}

MonitorBase::NoteSet BasicMidiMonitor::getActiveNotes() const
{
    NoteSet notes;

    for (int n = 0; n < 128; ++n)
        notes[(size_t) n] = isNoteActive (n);

    return notes;
}

bool BasicMidiMonitor::hasActiveNotes() const noexcept
{
    return (activeNotes[0].load() | activeNotes[1].load()) != 0;
}

bool BasicMidiMonitor::isNoteActive (int noteNumber) const noexcept
{
    if (noteNumber < 0 || noteNumber > 127)
        return false;

    return (activeNotes[noteNumber / 64].load() & ((juce::uint64) 1 << (noteNumber % 64))) != 0;
}

} // namespace Quorvane
