#include "JuceMidiInputBackend.h"

namespace Quorvane
{

namespace
{
    class JuceMidiInputHandle final : public MidiInputHandle
    {
    public:
        explicit JuceMidiInputHandle (std::unique_ptr<juce::MidiInput> in)
            : input (std::move (in)) {}

        // juce::MidiInput stops itself and waits for its callback when it is destroyed.
        ~JuceMidiInputHandle() override = default;

        void start() override { input->start(); }
        void stop() override { input->stop(); }
        juce::MidiDeviceInfo getDeviceInfo() const override { return input->getDeviceInfo(); }

    private:
        std::unique_ptr<juce::MidiInput> input;
    };
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceMidiInputBackend::getAvailableDevices()
{
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<MidiInputHandle> JuceMidiInputBackend::openDevice (const juce::String& identifier,
                                                                   juce::MidiInputCallback* callback)
{
    if (identifier.isEmpty() || callback == nullptr)
        return {};

    auto input = juce::MidiInput::openDevice (identifier, callback);

    if (input == nullptr)
        return {};

    return std::make_unique<JuceMidiInputHandle> (std::move (input));
}

} // namespace Quorvane
