#include "JuceMidiInputBackend.h"

#include <atomic>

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

namespace
{
    std::atomic<JuceMidiInputBackend::Listing> listingForTests{ nullptr };
} // namespace

void JuceMidiInputBackend::setListingForTests (Listing listing)
{
    listingForTests = listing;
}

juce::Array<juce::MidiDeviceInfo> JuceMidiInputBackend::getAvailableDevices()
{
    if (auto listing = listingForTests.load())
        return listing();

#if JUCE_LINUX
    // Without ALSA's sequencer JUCE can list nothing; asking would only print ALSA's error
    // at every scan.
    if (!juce::File ("/dev/snd/seq").exists())
        return {};
#endif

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
