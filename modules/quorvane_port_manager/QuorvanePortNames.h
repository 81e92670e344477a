#pragma once

// The names of the hub's virtual MIDI ports, shared by everything that creates, lists or
// opens them. Constants only; any thread.

#include <juce_core/juce_core.h>

namespace Quorvane
{

/** Prefix of every numbered port ("Partiscope Port 01", ...), with its trailing blank. */
inline const juce::String QuorvaneDeviceName ("Partiscope Port ");

inline const juce::String LoopbackDeviceName ("Partiscope Loopback");

inline const juce::String MergerDeviceName ("Quorvane Merger Port");

/** The numbered port's name: the prefix and the number with at least two digits. */
inline juce::String makeNumberedPortName (int number)
{
    return QuorvaneDeviceName + juce::String (number).paddedLeft ('0', 2);
}

} // namespace Quorvane
