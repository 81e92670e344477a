#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace Quorvane
{

/** The notes and pedals one stream of MIDI has passed on and not yet ended, per channel, so
    that whatever stops passing the stream (a merged input that closes, a port that goes away)
    can end them for its readers first: a note left on, or a sustain pedal left down, would
    otherwise sound in the reader until it is reset by hand.

    effectOf() is the rule of what starts and ends a note or a pedal; it is pure. A note starts
    with a note-on of velocity above 0 and ends with its note-off (or a note-on of velocity 0),
    or with controller 123 or 120 on its channel. A pedal (sustain 64, sostenuto 66, soft 67) is
    down from a value of 64 and up below it, and controller 121 releases all three. Controllers
    124-127 are not counted as ending notes: a note-off too many is harmless, one too few is not.

    Each record has one writer, the thread that passes its stream on (an input's delivery
    thread, the kit's receive thread), and it writes with a plain load and store: no lock and no
    locked instruction on the hot path. The message thread reads it when the stream stops, or
    meanwhile to see whether another stream still holds a key; the words are atomics, so it sees
    each one whole. */
class SoundingNotes
{
public:
    enum class Change
    {
        none,
        noteStarts,
        noteEnds,
        allNotesEnd,
        pedalDown,
        pedalUp,
        allPedalsUp
    };

    /** What one message does: channel 0-15, number the key or the pedal's controller. */
    struct Effect
    {
        Change change = Change::none;
        int channel = 0;
        int number = 0;

        bool operator== (const Effect& other) const noexcept
        {
            return change == other.change && channel == other.channel && number == other.number;
        }
    };

    static constexpr int sustainId = 64;
    static constexpr int sostenutoId = 66;
    static constexpr int softId = 67;

    /** What the complete message in data does to the notes and pedals of its channel. */
    static Effect effectOf (const juce::uint8* data, int numBytes) noexcept
    {
        if (data == nullptr || numBytes < 3 || data[1] >= 0x80 || data[2] >= 0x80)
            return {};

        const auto kind = data[0] & 0xf0;
        const auto channel = data[0] & 0x0f;

        if (kind == 0x90)
            return { data[2] > 0 ? Change::noteStarts : Change::noteEnds, channel, data[1] };

        if (kind == 0x80)
            return { Change::noteEnds, channel, data[1] };

        if (kind == 0xb0)
            return { controllerChange (data[1], data[2]), channel, data[1] };

        return {};
    }

    /** The writer: records what a message that was passed on does. */
    void passOn (const juce::uint8* data, int numBytes) noexcept
    {
        const auto effect = effectOf (data, numBytes);

        if (effect.change != Change::none)
            apply (effect);
    }

    bool isSounding (int channel, int key) const noexcept
    {
        return (keyWord (channel, key).load (std::memory_order_relaxed) & keyBit (key)) != 0;
    }

    bool isPedalDown (int channel, int controller) const noexcept
    {
        return (pedals[(size_t) channel].load (std::memory_order_relaxed) & pedalBit (controller)) != 0;
    }

    /** Calls emit (const juce::uint8* data, int numBytes) with a note-off for each sounding
        note and a release for each pedal held down, channel by channel, leaving out those for
        which isHeldElsewhere (channel, number, isPedal) is true (number: a key, or a pedal's
        controller when isPedal), then forgets them all. */
    template <typename Emit, typename IsHeldElsewhere>
    void endAll (Emit&& emit, IsHeldElsewhere&& isHeldElsewhere)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            for (int key = 0; key < 128; ++key)
                if (isSounding (channel, key) && !isHeldElsewhere (channel, key, false))
                    emitMessage (emit, 0x80 | channel, key);

            for (auto controller : { sustainId, sostenutoId, softId })
                if (isPedalDown (channel, controller) && !isHeldElsewhere (channel, controller, true))
                    emitMessage (emit, 0xb0 | channel, controller);
        }

        clear();
    }

    void clear() noexcept;

private:
    static constexpr int numChannels = 16;

    static Change controllerChange (int controller, int value) noexcept
    {
        if (controller == 123 || controller == 120)
            return Change::allNotesEnd;

        if (controller == 121)
            return Change::allPedalsUp;

        if (pedalBit (controller) != 0)
            return value >= 64 ? Change::pedalDown : Change::pedalUp;

        return Change::none;
    }

    static constexpr juce::uint8 pedalBit (int controller) noexcept
    {
        return controller == sustainId ? 1 : controller == sostenutoId ? 2
                                         : controller == softId        ? 4
                                                                       : 0;
    }

    static constexpr juce::uint64 keyBit (int key) noexcept { return juce::uint64{ 1 } << (key & 63); }

    std::atomic<juce::uint64>& keyWord (int channel, int key) noexcept { return keys[(size_t) (channel * 2 + (key >> 6))]; }
    const std::atomic<juce::uint64>& keyWord (int channel, int key) const noexcept
    {
        return keys[(size_t) (channel * 2 + (key >> 6))];
    }

    template <typename Emit>
    static void emitMessage (Emit& emit, int status, int number)
    {
        const juce::uint8 message[] = { (juce::uint8) status, (juce::uint8) number, 0 };
        emit (message, 3);
    }

    // Inline: it runs for every note and pedal message the hot paths pass on.
    void apply (const Effect& effect) noexcept;

    std::array<std::atomic<juce::uint64>, numChannels * 2> keys{};
    std::array<std::atomic<juce::uint8>, numChannels> pedals{};
};

inline void SoundingNotes::apply (const Effect& effect) noexcept
{
    // One writer: a plain load and store each, never a read-modify-write.
    auto& word = keyWord (effect.channel, effect.number);
    auto& pedalWord = pedals[(size_t) effect.channel];
    const auto relaxed = std::memory_order_relaxed;

    switch (effect.change)
    {
        case Change::noteStarts:
            word.store (word.load (relaxed) | keyBit (effect.number), relaxed);
            break;
        case Change::noteEnds:
            word.store (word.load (relaxed) & ~keyBit (effect.number), relaxed);
            break;
        case Change::allNotesEnd:
            keys[(size_t) effect.channel * 2].store (0, relaxed);
            keys[(size_t) effect.channel * 2 + 1].store (0, relaxed);
            break;
        case Change::pedalDown:
            pedalWord.store ((juce::uint8) (pedalWord.load (relaxed) | pedalBit (effect.number)), relaxed);
            break;
        case Change::pedalUp:
            pedalWord.store ((juce::uint8) (pedalWord.load (relaxed) & ~pedalBit (effect.number)), relaxed);
            break;
        case Change::allPedalsUp:
            pedalWord.store (0, relaxed);
            break;
        case Change::none:
            break;
    }
}

} // namespace Quorvane
