#include "MidiInputBackend.h"

#include "JuceMidiInputBackend.h"
#include "SimulatedMidiInputBackend.h"

namespace Quorvane
{

namespace
{
    std::atomic<MidiInputBackend*> chosenBackend{ nullptr };

    MidiInputBackend* chooseBackend()
    {
        static JuceMidiInputBackend juceBackend;

        if (!juceBackend.getAvailableDevices().isEmpty())
            return &juceBackend;

        return &SimulatedMidiInputBackend::getInstance();
    }
} // namespace

MidiInputBackend& MidiInputBackend::get()
{
    if (auto* b = chosenBackend.load())
        return *b;

    MidiInputBackend* expected = nullptr;
    chosenBackend.compare_exchange_strong (expected, chooseBackend());
    return *chosenBackend.load();
}

void MidiInputBackend::useSimulatedBackend()
{
    chosenBackend = &SimulatedMidiInputBackend::getInstance();
}

} // namespace Quorvane
