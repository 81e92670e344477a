#pragma once

// Splits one received MIDI packet into complete MIDI 1.0 messages, in order, for the echo
// relay. Stateless and allocation-free, so it can run on a MIDI callback thread; nothing is
// kept from one packet to the next.
//
// Rules: no running status (a data byte where a status byte belongs ends the packet); a
// message whose bytes run past the end of the packet is dropped; a SysEx without its F7 is
// dropped; an F0 inside a SysEx restarts it; an F7 outside a SysEx is skipped. A real-time byte
// (F8-FF) met inside a channel or system-common message is relayed on its own, before the
// interrupted message, which is then relayed whole. Inside a SysEx every byte but F0/F7 stays
// part of the SysEx.

#include <juce_core/juce_core.h>

namespace Quorvane
{

struct MidiPacketSplitter
{
    /** Bytes of a message starting with this status byte (not F0/F7, which are SysEx). */
    static constexpr int getMessageLength (juce::uint8 status) noexcept
    {
        if (status < 0xf0)
            return (status & 0xe0) == 0xc0 ? 2 : 3; // Cn and Dn carry one data byte
        if (status == 0xf1 || status == 0xf3)
            return 2;
        if (status == 0xf2)
            return 3;
        return 1;
    }

    /** Calls emit (const juce::uint8* bytes, int numBytes) once per complete message. */
    template <typename EmitFunction>
    static void split (const juce::uint8* data, int length, EmitFunction&& emit)
    {
        if (data == nullptr || length <= 0)
            return;

        int p = 0;

        while (p < length)
        {
            const auto status = data[p];

            if (status == 0xf0)
            {
                p = splitSysex (data, length, p, emit);

                if (p < 0)
                    return;

                continue;
            }

            if (status < 0x80)
                return;

            if (status == 0xf7)
            {
                ++p;
                continue;
            }

            p = splitShortMessage (data, length, p, emit);

            if (p < 0)
                return;
        }
    }

private:
    // Returns the position after the SysEx's F7, or -1 when the packet ends inside it.
    template <typename EmitFunction>
    static int splitSysex (const juce::uint8* data, int length, int start, EmitFunction& emit)
    {
        for (int q = start + 1; q < length; ++q)
        {
            if (data[q] == 0xf7)
            {
                emit (data + start, q - start + 1);
                return q + 1;
            }

            if (data[q] == 0xf0)
                start = q;
        }

        return -1;
    }

    // Returns the position after the message, or -1 when the packet ends before it is complete.
    template <typename EmitFunction>
    static int splitShortMessage (const juce::uint8* data, int length, int p, EmitFunction& emit)
    {
        const auto messageLength = getMessageLength (data[p]);
        juce::uint8 message[3] = { data[p], 0, 0 };
        int collected = 1;
        bool interrupted = false;
        int q = p + 1;

        while (collected < messageLength && q < length)
        {
            const auto byte = data[q++];

            if (byte >= 0xf8)
            {
                emit (data + q - 1, 1);
                interrupted = true;
                continue;
            }

            message[collected++] = byte;
        }

        if (collected < messageLength)
            return -1;

        emit (interrupted ? message : data + p, messageLength);
        return q;
    }
};

} // namespace Quorvane
