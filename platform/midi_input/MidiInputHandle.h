#pragma once

// One open MIDI input of the system. Its owner (the merger, the input opener) creates it with
// MidiInputBackend::openDevice on the message thread and destroys it there, which closes the
// input. Messages reach the callback given at opening only between start() and stop(), on
// the input's own delivery thread; after stop() or the destructor has returned, no call of the
// callback is running or will start.

#include <juce_audio_devices/juce_audio_devices.h>

namespace Quorvane
{

class MidiInputHandle
{
public:
    virtual ~MidiInputHandle() = default;

    virtual void start() = 0;
    virtual void stop() = 0;

    /** The name and identifier the input had when it was opened. */
    virtual juce::MidiDeviceInfo getDeviceInfo() const = 0;

    juce::String getName() const { return getDeviceInfo().name; }
    juce::String getIdentifier() const { return getDeviceInfo().identifier; }
};

} // namespace Quorvane
