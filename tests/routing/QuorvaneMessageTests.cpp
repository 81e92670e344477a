// The routed message, its addresses and the address mix-in.

#include "ObjectWithQuorvaneAddress.h"
#include "QuorvaneMessage.h"

#include <gtest/gtest.h>

// The default message's MIDI payload is exactly two bytes, and the description test's prefix check
// depends on those same bytes.
TEST (QuorvaneMessage, DefaultMessageHasTheDocumentedDefaults)
{
    const QuorvaneMessage m;

    EXPECT_EQ (m.midi.getRawDataSize(), 2);
    EXPECT_EQ (m.midi.getRawData()[0], 0xf0);
    EXPECT_EQ (m.midi.getRawData()[1], 0xf7);
    EXPECT_EQ (m.carriedValue, 0u);
    EXPECT_TRUE (m.destinationAddress.isNull());
    EXPECT_EQ (m.flags, 0x4u);
    EXPECT_EQ (m.voiceMask, 0);
    EXPECT_EQ (m.port, -1);
    EXPECT_EQ (m.delayMs, 0.0);
    EXPECT_EQ (m.extraValue, 0u);
}

TEST (QuorvaneMessage, FirstEnabledVoiceLooksAtTheTenVoiceBitsOnly)
{
    struct Case
    {
        juce::int32 mask;
        int expected;
    };

    // Worked cases: 0x6 sets bits 1 and 2, so the lowest is 1. 0x200 is bit 9, giving 9. 0x400 is
    // bit 10, outside the ten voice bits, giving -1. 0x80000400 sets only bits 31 and 10, both
    // outside, so it also gives -1.
    const Case cases[] = { { 0x6, 1 }, { 0x200, 9 }, { 0x400, -1 }, { 0, -1 }, { 0x1, 0 }, { (juce::int32) 0x80000400, -1 } };

    for (auto& c : cases)
    {
        // Failures are labelled with the mask in hex, so the failing case can be told apart inside
        // the loop.
        SCOPED_TRACE (juce::String::toHexString (c.mask).toStdString());
        QuorvaneMessage m;
        m.voiceMask = c.mask;
        EXPECT_EQ (m.getFirstEnabledVoice(), c.expected);
    }
}

TEST (QuorvaneMessage, DescriptionOfDefaultMessageJoinsFourParts)
{
    const QuorvaneMessage m;
    // The expected text hex-encodes the same raw bytes the message holds, so only the separators
    // and the fixed values are pinned literally.
    const auto expected = "Midi  : " + juce::String::toHexString (m.midi.getRawData(), 2) + " ; Voice : 0 ; Port  : -1 ; Delay : " + juce::String (0.0);

    EXPECT_EQ (m.getDescription (true, true, true), expected);
    EXPECT_EQ (m.getDescription (false, false, false), expected) << "the flags do not change the text";
    EXPECT_TRUE (expected.startsWith ("Midi  : f0 f7 ; "));
}

TEST (QuorvaneMessage, DescriptionPrintsMaskWithBit31AsNegativeNumber)
{
    QuorvaneMessage m (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    // Bit 31 makes the int32 negative: 0x80000001 is -2^31 + 1 = -2147483647, the signed number
    // the description must print.
    m.voiceMask = (juce::int32) 0x80000001u;
    m.port = 7;
    m.delayMs = 2.5;

    const auto text = m.getDescription (true, true, true);

    EXPECT_TRUE (text.contains ("Voice : -2147483647")) << text;
    EXPECT_TRUE (text.contains ("Port  : 7")) << text;
    EXPECT_TRUE (text.contains ("Delay : 2.5")) << text;
    // JUCE names note 60 "C3" under its default octave numbering.
    EXPECT_TRUE (text.startsWith ("Midi  : Note on C3")) << text;
}

TEST (QuorvaneAddress, KeyFollowsFieldOrder)
{
    // The key packs the four fields first to last, high byte first: {127,0,0,1} gives 0x7f000001.
    // A value moved to another field therefore yields a different key.
    EXPECT_EQ (addressKey (QuorvaneAddressBook::PartiscopeProcessor), 0x7f000001u);
    EXPECT_EQ (addressKey ({ 127, 0, 1, 0 }), 0x7f000100u);
    EXPECT_NE (addressKey ({ 127, 0, 0, 1 }), addressKey ({ 127, 0, 1, 0 }));
    EXPECT_EQ (addressKey ({ 1, 2, 3, 4 }), 0x01020304u);
    EXPECT_EQ (addressKey (QuorvaneAddressBook::PluginProcessor), 0x7f140000u);
}

TEST (QuorvaneAddress, AddressBookHoldsTheStandardConnectors)
{
    EXPECT_EQ (QuorvaneAddressBook::Local, (QuorvaneAddress{ 127, 0, 0, 0 }));
    EXPECT_EQ (QuorvaneAddressBook::PartiscopeProcessor, (QuorvaneAddress{ 127, 0, 0, 1 }));
    EXPECT_EQ (QuorvaneAddressBook::PresetProcessor, (QuorvaneAddress{ 127, 10, 0, 0 }));
    EXPECT_EQ (QuorvaneAddressBook::VoiceProcessor, (QuorvaneAddress{ 127, 10, 0, 1 }));
    EXPECT_EQ (QuorvaneAddressBook::PluginProcessor, (QuorvaneAddress{ 127, 20, 0, 0 }));
}

namespace
{
class HookRecorder : public ObjectWithQuorvaneAddress
{
public:
    // Each hook logs Member as it reads at that moment, so the log shows whether the store came
    // before or after the hook.
    void quorvaneAddressAboutToChange() override { calls.add ("about:" + juce::String (getAddress().Member)); }
    void quorvaneAddressChanged() override { calls.add ("changed:" + juce::String (getAddress().Member)); }

    juce::StringArray calls;
};
} // namespace

TEST (ObjectWithQuorvaneAddress, SetAddressCallsEachHookOnceAroundTheStore)
{
    HookRecorder object;
    object.setAddress ({ 127, 0, 0, 5 });

    // "about:0" shows the old Member is still in place when the first hook runs, and "changed:5"
    // shows the new one is visible in the second.
    EXPECT_EQ (object.calls, juce::StringArray ({ "about:0", "changed:5" }));
    EXPECT_EQ (object.getAddress(), (QuorvaneAddress{ 127, 0, 0, 5 }));
}
