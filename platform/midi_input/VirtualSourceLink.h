#pragma once

// Adapter from the simulated inputs to the virtual-port layer: lists the virtual sources that
// layer has created and subscribes to one of them, so that the simulated inputs show the
// hub's own ports the way CoreMIDI does. Called by SimulatedMidiInputBackend only. The
// subscription's function runs on the thread that sends into the source; it must only queue.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace Quorvane
{

class VirtualSourceLink
{
public:
    class Subscription
    {
    public:
        virtual ~Subscription() = default;
    };

    using BytesFunction = std::function<void (const juce::uint8* data, int size)>;

    /** Identifiers of virtual sources all start with this text, so they never clash with
        simulated hardware identifiers chosen by the tests. */
    static juce::String getIdentifierPrefix();

    static juce::Array<juce::MidiDeviceInfo> listSources();

    /** nullptr when no source has this identifier. Destroying the subscription ends it;
        no call of the function is running once the destructor has returned. */
    static std::unique_ptr<Subscription> subscribe (const juce::String& identifier, BytesFunction onBytes);
};

} // namespace Quorvane
