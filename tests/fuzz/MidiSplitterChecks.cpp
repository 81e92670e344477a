// Properties of the MIDI packet splitter behind the port echo.

#include "FuzzChecks.h"
#include "FuzzInput.h"

#include "MidiPacketSplitter.h"

#include <vector>

namespace quorvanefuzz
{
namespace
{
    using Bytes = std::vector<juce::uint8>;

    juce::String describe (const Bytes& message)
    {
        return juce::String::toHexString (message.data(), (int) message.size());
    }

    // What a well-formed message looks like: a SysEx from F0 to F7 with neither inside it, or a
    // status byte (not F0 or F7) followed by exactly as many bytes as MIDI 1.0 gives it. Those
    // bytes are relayed as they came, like the echo's sender wrote them: only a real-time byte
    // among them is taken out and relayed on its own.
    juce::String checkWellFormed (const Bytes& message)
    {
        if (message.empty())
            return "an empty message";

        const auto status = message.front();

        if (status == 0xf0)
        {
            if (message.size() < 2 || message.back() != 0xf7)
                return "a SysEx without its end: " + describe (message);

            for (size_t i = 1; i + 1 < message.size(); ++i)
                if (message[i] == 0xf0 || message[i] == 0xf7)
                    return "a SysEx with F0 or F7 inside: " + describe (message);

            return {};
        }

        if (status < 0x80 || status == 0xf7)
            return "a message without a status byte: " + describe (message);

        if ((int) message.size() != Quorvane::MidiPacketSplitter::getMessageLength (status))
            return "a message of the wrong length: " + describe (message);

        for (size_t i = 1; i < message.size(); ++i)
            if (message[i] >= 0xf8)
                return "a real-time byte inside a message: " + describe (message);

        return {};
    }

    std::vector<Bytes> split (const Bytes& packet)
    {
        std::vector<Bytes> messages;
        Quorvane::MidiPacketSplitter::split (packet.data(), (int) packet.size(),
                                             [&] (const juce::uint8* bytes, int numBytes)
                                             { messages.emplace_back (bytes, bytes + numBytes); });
        return messages;
    }

    // Reads the fuzzer's bytes as instructions for a well-formed stream. Each message may carry
    // real-time bytes inside it; the splitter relays those first and then the whole message,
    // except inside a SysEx, where they stay part of it.
    class StreamRecipe
    {
    public:
        StreamRecipe (const std::uint8_t* data, std::size_t size)
            : input (data, size) {}

        void build (Bytes& packet, std::vector<Bytes>& expected)
        {
            while (!input.atEnd() && expected.size() < 512)
                addMessage (packet, expected);
        }

    private:
        juce::uint8 next() { return input.next(); }

        void addMessage (Bytes& packet, std::vector<Bytes>& expected)
        {
            const auto choice = next();

            if (choice % 8 == 0)
                return addSysex (packet, expected);

            const auto status = shortStatus (choice);
            Bytes message{ status };
            packet.push_back (status);

            for (int i = 1; i < Quorvane::MidiPacketSplitter::getMessageLength (status); ++i)
            {
                addRealTimeBytes (packet, expected);
                const auto dataByte = (juce::uint8) (next() & 0x7f);
                message.push_back (dataByte);
                packet.push_back (dataByte);
            }

            expected.push_back (message);
        }

        void addSysex (Bytes& packet, std::vector<Bytes>& expected)
        {
            Bytes message{ 0xf0 };
            const auto length = next() % 16;

            for (int i = 0; i < length; ++i)
            {
                auto byte = next();
                byte = (byte == 0xf0 || byte == 0xf7) ? (juce::uint8) (byte & 0x7f) : byte;
                message.push_back (byte);
            }

            message.push_back (0xf7);
            packet.insert (packet.end(), message.begin(), message.end());
            expected.push_back (message);
        }

        // A status byte of a short message: channel messages, system common and real time.
        juce::uint8 shortStatus (juce::uint8 choice)
        {
            static constexpr juce::uint8 systemStatus[] = { 0xf1, 0xf2, 0xf3, 0xf6, 0xf8, 0xfa, 0xfe, 0xff };
            const auto pick = next();

            if (choice % 8 == 1)
                return systemStatus[pick % 8];

            return (juce::uint8) (0x80 + pick % 0x70); // 80-EF: the channel messages
        }

        void addRealTimeBytes (Bytes& packet, std::vector<Bytes>& expected)
        {
            if (next() % 4 != 0)
                return;

            const auto byte = (juce::uint8) (0xf8 | (next() & 0x07));
            packet.push_back (byte);
            expected.push_back ({ byte });
        }

        FuzzInput input;
    };

    juce::String checkArbitraryPacket (const Bytes& packet)
    {
        for (const auto& message : split (packet))
            if (auto problem = checkWellFormed (message); problem.isNotEmpty())
                return "arbitrary packet " + describe (packet) + " gave " + problem;

        return {};
    }

    juce::String checkWellFormedStream (const std::uint8_t* data, std::size_t size)
    {
        Bytes packet;
        std::vector<Bytes> expected;
        StreamRecipe (data, size).build (packet, expected);

        if (split (packet) != expected)
            return "well-formed packet " + describe (packet) + " did not come out unchanged";

        return {};
    }
} // namespace

juce::String checkMidiSplitter (const std::uint8_t* data, std::size_t size)
{
    if (auto problem = checkArbitraryPacket (Bytes (data, data + size)); problem.isNotEmpty())
        return problem;

    return checkWellFormedStream (data, size);
}

} // namespace quorvanefuzz
