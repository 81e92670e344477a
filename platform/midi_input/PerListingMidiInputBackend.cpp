/*
 * Chooses between two backends at every listing: choose lists JUCE's inputs and records the
 * backend in chosen, and openDevice and getBackendName follow that record.
 */
#include "PerListingMidiInputBackend.h"

namespace Quorvane
{

PerListingMidiInputBackend::PerListingMidiInputBackend (MidiInputBackend& juceInputs, MidiInputBackend& simulatedInputs)
    : juceBackend (juceInputs), simulatedBackend (simulatedInputs)
{
}

MidiInputBackend& PerListingMidiInputBackend::choose (juce::Array<juce::MidiDeviceInfo>& juceListing)
{
    juceListing = juceBackend.getAvailableDevices();
    // For example, a machine with no MIDI device gets an empty JUCE listing and so the simulated
    // backend; the next listing that finds a device switches to JUCE.
    auto& backend = juceListing.isEmpty() ? simulatedBackend : juceBackend;
    chosen = &backend;
    return backend;
}

juce::Array<juce::MidiDeviceInfo> PerListingMidiInputBackend::getAvailableDevices()
{
    juce::Array<juce::MidiDeviceInfo> juceListing;

    // When JUCE is chosen its listing is returned as it is, so JUCE is not asked twice.
    if (&choose (juceListing) == &juceBackend)
        return juceListing;

    return simulatedBackend.getAvailableDevices();
}

std::unique_ptr<MidiInputHandle> PerListingMidiInputBackend::openDevice (const juce::String& identifier,
                                                                         juce::MidiInputCallback* callback)
{
    auto* backend = chosen.load();

    // No listing yet: choose now, which also sets chosen for later calls.
    if (backend == nullptr)
    {
        juce::Array<juce::MidiDeviceInfo> juceListing;
        backend = &choose (juceListing);
    }

    return backend->openDevice (identifier, callback);
}

juce::String PerListingMidiInputBackend::getBackendName() const
{
    if (auto* backend = chosen.load())
        return backend->getBackendName();

    // Nothing listed yet: the name of what a listing would choose now.
    return juceBackend.getAvailableDevices().isEmpty() ? simulatedBackend.getBackendName()
                                                       : juceBackend.getBackendName();
}

} // namespace Quorvane
