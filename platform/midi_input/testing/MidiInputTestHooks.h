#pragma once

// Test hooks of the simulated MIDI inputs. Only tests and benchmarks include this header.
// Every hook makes the process use the simulated inputs (MidiInputBackend::get()), so call one
// of them (useSimulatedInputs, for instance) before building anything that lists inputs.

#include "JuceMidiInputBackend.h"
#include "SimulatedMidiInputBackend.h"

namespace Quorvane::MidiInputTestHooks
{

inline SimulatedMidiInputBackend& useSimulatedInputs()
{
    MidiInputBackend::useSimulatedBackend();
    return SimulatedMidiInputBackend::getInstance();
}

/** Lets MidiInputBackend::get() choose at every listing again, with listing standing in for
    JUCE's own (nullptr: JUCE's real listing). The simulated inputs stay reachable through
    SimulatedMidiInputBackend::getInstance(). */
inline void chooseAtEveryListing (JuceMidiInputBackend::Listing listing)
{
    JuceMidiInputBackend::setListingForTests (listing);
    MidiInputBackend::chooseAtEveryListing();
}

/** A simulated hardware input appears (listed after the inputs already there). */
inline void addInput (const juce::String& name, const juce::String& identifier)
{
    useSimulatedInputs().addInput (name, identifier);
}

/** The input is unplugged: it leaves the list; open handles stay but receive nothing. */
inline bool removeInput (const juce::String& identifier)
{
    return useSimulatedInputs().removeInput (identifier);
}

inline bool renameInput (const juce::String& identifier, const juce::String& newName)
{
    return useSimulatedInputs().renameInput (identifier, newName);
}

/** While set, opening this identifier fails. */
inline void setOpenFails (const juce::String& identifier, bool shouldFail)
{
    useSimulatedInputs().setOpenFails (identifier, shouldFail);
}

/** Removes every simulated hardware input and every open failure. */
inline void removeAllInputs()
{
    useSimulatedInputs().removeAllInputs();
}

/** The input sends this message; it is delivered on the layer's thread to started handles. */
inline void inject (const juce::String& identifier, const juce::MidiMessage& message)
{
    useSimulatedInputs().inject (identifier, message);
}

/** Waits until every queued message has been delivered; false on time-out. */
inline bool waitUntilDelivered (int timeoutMs = 2000)
{
    return useSimulatedInputs().waitUntilDelivered (timeoutMs);
}

inline int getNumOpenHandles (const juce::String& identifier)
{
    return useSimulatedInputs().getNumOpenHandles (identifier);
}

inline int getNumStartedHandles (const juce::String& identifier)
{
    return useSimulatedInputs().getNumStartedHandles (identifier);
}

/** How many times a simulated hardware input has been opened since the process started. */
inline int getNumOpenings (const juce::String& identifier)
{
    return useSimulatedInputs().getNumOpenings (identifier);
}

/** How many times the simulated inputs have been listed so far (scans, opening passes). */
inline int getNumListings()
{
    return useSimulatedInputs().getNumListings();
}

} // namespace Quorvane::MidiInputTestHooks
