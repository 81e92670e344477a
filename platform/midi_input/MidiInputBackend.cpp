/*
 * Hands out the process's single input backend: the simulated one while the test flag is set,
 * otherwise one per-listing chooser built on first use over JUCE's backend and the simulated one.
 */
#include "MidiInputBackend.h"

#include "JuceMidiInputBackend.h"
#include "PerListingMidiInputBackend.h"
#include "SimulatedMidiInputBackend.h"

namespace Quorvane
{

namespace
{
    std::atomic<bool> simulatedOnly{ false };

    PerListingMidiInputBackend& getPerListingBackend()
    {
        // Declared before perListing, which keeps a reference to it.
        static JuceMidiInputBackend juceBackend;
        static PerListingMidiInputBackend perListing (juceBackend, SimulatedMidiInputBackend::getInstance());
        return perListing;
    }
} // namespace

MidiInputBackend& MidiInputBackend::get()
{
    if (simulatedOnly.load())
        return SimulatedMidiInputBackend::getInstance();

    return getPerListingBackend();
}

void MidiInputBackend::useSimulatedBackend()
{
    simulatedOnly = true;
}

void MidiInputBackend::chooseAtEveryListing()
{
    simulatedOnly = false;
}

} // namespace Quorvane
