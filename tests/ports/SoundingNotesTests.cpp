/*
 * Tests how SoundingNotes reads single MIDI messages and what it does with a whole stream.
 * effectOf turns one message into an Effect: a change kind plus a channel and a number. passOn
 * feeds messages into the tracker, and endAll then sends an ending message for each note still
 * sounding and each pedal still down. Ending is done once, ordered by channel. Whatever the
 * isHeldElsewhere callback claims is not sent, but it is still forgotten.
 */
#include "SoundingNotes.h"

#include <gtest/gtest.h>

#include <vector>

using Quorvane::SoundingNotes;
using Change = SoundingNotes::Change;
using Bytes = std::vector<juce::uint8>;

namespace
{
// Collects each ending message endAll emits as its own byte vector. A null isHeldElsewhere makes
// the callback answer false, so every sounding note and every pedal that is down gets ended.
std::vector<Bytes> endAll (SoundingNotes& notes, std::function<bool (int, int, bool)> isHeldElsewhere = nullptr)
{
    std::vector<Bytes> ends;
    notes.endAll ([&] (const juce::uint8* data, int numBytes)
                  { ends.emplace_back (data, data + numBytes); },
                  [&] (int channel, int number, bool isPedal)
                  { return isHeldElsewhere != nullptr && isHeldElsewhere (channel, number, isPedal); });
    return ends;
}

// Hands over each message whole, with its own length, so short or malformed messages reach passOn
// exactly as written.
void passOn (SoundingNotes& notes, const std::vector<Bytes>& stream)
{
    for (auto& message : stream)
        notes.passOn (message.data(), (int) message.size());
}
} // namespace

TEST (SoundingNotes, WhatEachMessageDoes)
{
    struct Case
    {
        const char* description;
        Bytes message;
        SoundingNotes::Effect effect;
    };

    // Rules shown here: a note-on with velocity 0 counts as an end. A pedal is down from value 64
    // and up at 63 or below. A message that is cut short, or has a status byte (high bit set)
    // where a data byte belongs, has no effect.
    const Case cases[] = {
        { "note-on starts its key", { 0x90, 60, 100 }, { Change::noteStarts, 0, 60 } },
        { "note-on on channel 16", { 0x9f, 127, 1 }, { Change::noteStarts, 15, 127 } },
        { "note-on of velocity 0 ends", { 0x92, 64, 0 }, { Change::noteEnds, 2, 64 } },
        { "note-off ends, whatever its velocity", { 0x81, 60, 64 }, { Change::noteEnds, 1, 60 } },
        { "all notes off", { 0xb3, 123, 0 }, { Change::allNotesEnd, 3, 123 } },
        { "all sound off", { 0xb0, 120, 0 }, { Change::allNotesEnd, 0, 120 } },
        { "sustain down at 64", { 0xb0, 64, 64 }, { Change::pedalDown, 0, 64 } },
        { "sustain up at 63", { 0xb0, 64, 63 }, { Change::pedalUp, 0, 64 } },
        { "sostenuto down", { 0xb5, 66, 127 }, { Change::pedalDown, 5, 66 } },
        { "soft pedal up", { 0xb5, 67, 0 }, { Change::pedalUp, 5, 67 } },
        { "reset all controllers releases the pedals", { 0xb9, 121, 0 }, { Change::allPedalsUp, 9, 121 } },
        { "portamento is no pedal", { 0xb0, 65, 127 }, {} },
        { "omni off is not counted as an end", { 0xb0, 124, 0 }, {} },
        { "a volume change", { 0xb0, 7, 100 }, {} },
        { "aftertouch", { 0xa0, 60, 10 }, {} },
        { "pitch bend", { 0xe0, 0, 64 }, {} },
        { "program change", { 0xc0, 5 }, {} },
        { "clock", { 0xf8 }, {} },
        { "sysex", { 0xf0, 0x90, 0x3c, 0x64, 0xf7 }, {} },
        { "a note cut short", { 0x90, 60 }, {} },
        { "a status byte where the velocity belongs", { 0x90, 60, 0x80 }, {} },
        { "a status byte where the key belongs", { 0x80, 0x90, 0 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto effect = SoundingNotes::effectOf (c.message.data(), (int) c.message.size());
        EXPECT_EQ ((int) effect.change, (int) c.effect.change);

        // A none effect carries nothing meaningful in channel or number, so those are only
        // compared when a change is expected.
        if (c.effect.change != Change::none)
        {
            EXPECT_EQ (effect.channel, c.effect.channel);
            EXPECT_EQ (effect.number, c.effect.number);
        }
    }

    // Null data gives the default Effect even though the stated size is 3.
    EXPECT_EQ (SoundingNotes::effectOf (nullptr, 3), SoundingNotes::Effect{});
}

TEST (SoundingNotes, WhatAStreamLeavesSoundingIsEndedOnceChannelByChannel)
{
    struct Case
    {
        const char* description;
        std::vector<Bytes> stream;
        std::vector<Bytes> ends;
    };

    // Ends come out ordered by channel, not by arrival. In "two notes on two channels" the stream
    // starts channel 1 key 64, then channel 0 key 60. The ends are therefore 0x80 60 0 first, then
    // 0x81 64 0. Each note is ended by a note-off with velocity 0, and on each channel the notes
    // come before its pedals, which are sent with value 0.
    const Case cases[] = {
        { "nothing", {}, {} },
        { "two notes on two channels", { { 0x91, 64, 90 }, { 0x90, 60, 100 } }, { { 0x80, 60, 0 }, { 0x81, 64, 0 } } },
        { "a note ended by its note-off", { { 0x90, 60, 100 }, { 0x80, 60, 0 } }, {} },
        { "a note ended by velocity 0", { { 0x90, 60, 100 }, { 0x90, 60, 0 } }, {} },
        { "a note-off on another channel ends nothing", { { 0x90, 60, 100 }, { 0x81, 60, 0 } }, { { 0x80, 60, 0 } } },
        { "all notes off ends its channel only",
          { { 0x90, 60, 100 }, { 0x90, 100, 1 }, { 0x91, 61, 1 }, { 0xb0, 123, 0 } },
          { { 0x81, 61, 0 } } },
        { "all sound off", { { 0x95, 0, 1 }, { 0x95, 127, 1 }, { 0xb5, 120, 0 } }, {} },
        { "a key struck twice ends once", { { 0x90, 60, 100 }, { 0x90, 60, 80 } }, { { 0x80, 60, 0 } } },
        { "pedals held after their note", { { 0x90, 60, 100 }, { 0xb0, 64, 127 }, { 0xb0, 67, 64 } }, { { 0x80, 60, 0 }, { 0xb0, 64, 0 }, { 0xb0, 67, 0 } } },
        { "a pedal released", { { 0xb2, 66, 127 }, { 0xb2, 66, 10 } }, {} },
        { "reset all controllers", { { 0xb2, 64, 127 }, { 0xb2, 66, 127 }, { 0xb2, 121, 0 } }, {} },
        { "keys at both ends of the range", { { 0x9f, 0, 1 }, { 0x9f, 63, 1 }, { 0x9f, 64, 1 }, { 0x9f, 127, 1 } }, { { 0x8f, 0, 0 }, { 0x8f, 63, 0 }, { 0x8f, 64, 0 }, { 0x8f, 127, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        SoundingNotes notes;
        passOn (notes, c.stream);
        EXPECT_EQ (endAll (notes), c.ends);
        // A second endAll with nothing passed on in between must emit nothing, which proves the
        // first one forgot what it ended.
        EXPECT_TRUE (endAll (notes).empty()) << "ended twice";
    }
}

TEST (SoundingNotes, WhatIsHeldElsewhereIsLeftSounding)
{
    SoundingNotes notes;
    passOn (notes, { { 0x90, 60, 100 }, { 0x90, 62, 100 }, { 0xb0, 64, 127 }, { 0xb0, 66, 127 } });
    EXPECT_TRUE (notes.isSounding (0, 60));
    EXPECT_FALSE (notes.isSounding (1, 60));
    EXPECT_TRUE (notes.isPedalDown (0, SoundingNotes::sustainId));

    // This claims note 60 and sustain (controller 64) on channel 0. Only key 62 and sostenuto (66)
    // are therefore ended.
    const auto ends = endAll (notes, [] (int channel, int number, bool isPedal)
                              { return channel == 0 && number == (isPedal ? 64 : 60); });
    EXPECT_EQ (ends, (std::vector<Bytes>{ { 0x80, 62, 0 }, { 0xb0, 66, 0 } }));
    // Note 60 was left sounding by sending nothing for it, yet the tracker no longer counts it.
    EXPECT_FALSE (notes.isSounding (0, 60)) << "forgotten all the same";
}
