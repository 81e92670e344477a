/*
 * Text and byte accessors for a routed message, reading raw MIDI bytes with bounds checks.
 */
#include "QuorvaneMessage.h"

juce::String QuorvaneMessage::getDescription (bool, bool, bool) const
{
    juce::StringArray parts;
    parts.add ("Midi  : " + midi.getDescription());
    parts.add ("Voice : " + juce::String (voiceMask));
    parts.add ("Port  : " + juce::String (port));
    parts.add ("Delay : " + juce::String (delayMs));
    return parts.joinIntoString (" ; ");
}

int QuorvaneMessage::getFirstEnabledVoice() const noexcept
{
    // Example: voiceMask 0b1100 returns 2; a mask of 0, or one with only bits 10 and up, returns
    // -1.
    for (int voice = 0; voice < numVoices; ++voice)
        if ((voiceMask & (1 << voice)) != 0)
            return voice;

    return -1;
}

int QuorvaneMessage::getStatusByte() const noexcept
{
    return midi.getRawDataSize() > 0 ? (int) midi.getRawData()[0] : 0;
}

int QuorvaneMessage::getDataByte (int index) const noexcept
{
    // Index 0 is the status byte and yields 0 here; getStatusByte reads it.
    return index > 0 && index < midi.getRawDataSize() ? (int) midi.getRawData()[index] : 0;
}
