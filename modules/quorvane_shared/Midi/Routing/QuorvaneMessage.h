#pragma once

// The routed MIDI message: one MIDI event with the routing data that decides where it
// goes (destination address), when (delay) and along which path (flags). A value type,
// copied freely between threads by the router and the connectors.

#include "QuorvaneAddress.h"

#include <juce_audio_basics/juce_audio_basics.h>

struct QuorvaneMessage
{
    /** Bits of flags; all other bits are carried unchanged. */
    enum Flags : juce::uint32
    {
        fallbackRouting = 0x4,    ///< an unregistered destination may fall back to (127, Group, 0, 0) and Local
        partExFlag = 0x10,        ///< takes a connector's PartEx path, as SysEx does
        monitorMarker = 0x800,    ///< cleared by an enabled note monitor that applies the message
        skipMonitorOnce = 0x2000, ///< the next chain stage clears it and skips its monitor and listeners
        directDelivery = 0x4000   ///< handed straight to processInput / processOutput, bypassing the chain
    };

    static constexpr int numVoices = 10;

    juce::MidiMessage midi;
    juce::uint32 carriedValue = 0;
    QuorvaneAddress destinationAddress;
    juce::uint32 flags = fallbackRouting;
    juce::int32 voiceMask = 0;
    juce::int32 port = -1;
    double delayMs = 0.0;
    juce::uint32 extraValue = 0;

    QuorvaneMessage() = default;
    explicit QuorvaneMessage (const juce::MidiMessage& m)
        : midi (m) {}

    bool hasFlag (juce::uint32 flag) const noexcept { return (flags & flag) != 0; }
    void setFlag (juce::uint32 flag, bool shouldBeSet) noexcept { flags = shouldBeSet ? (flags | flag) : (flags & ~flag); }

    /** Clears the flag and says whether it was set. */
    bool takeFlag (juce::uint32 flag) noexcept
    {
        const auto wasSet = hasFlag (flag);
        flags &= ~flag;
        return wasSet;
    }

    /** "Midi  : ..., Voice : ..., Port  : ..., Delay : ..." joined by " ; ". The arguments
        do not change the text. */
    juce::String getDescription (bool showMidi = true, bool showVoice = true, bool showPort = true) const;

    /** The lowest voice (0 to 9) set in voiceMask, or -1; bits above 9 are ignored. */
    int getFirstEnabledVoice() const noexcept;

    /** The first MIDI byte, or 0 for an empty message. */
    int getStatusByte() const noexcept;

    /** MIDI data byte 1 or 2, or 0 when the message is too short to hold it. */
    int getDataByte (int index) const noexcept;
};
