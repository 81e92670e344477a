#pragma once

// A peer that speaks raw bytes over a real socket on 127.0.0.1: it can send well-formed
// frames, broken ones or anything else, and read back the frames the server sends.

#include <juce_core/juce_core.h>

#include <optional>

namespace ipctest
{

class RawPeer
{
public:
    static constexpr juce::uint32 magic = 0xf2b49e2c;

    bool connect (int port) { return socket.connect ("127.0.0.1", port, 1000); }

    bool sendBytes (const void* data, int numBytes) { return socket.write (data, numBytes) == numBytes; }

    bool sendHeader (juce::uint32 magicNumber, juce::uint32 size)
    {
        juce::uint8 header[8];
        writeLE (header, magicNumber);
        writeLE (header + 4, size);
        return sendBytes (header, 8);
    }

    bool sendFrame (const juce::MemoryBlock& payload)
    {
        return sendHeader (magic, (juce::uint32) payload.getSize())
               && (payload.getSize() == 0 || sendBytes (payload.getData(), (int) payload.getSize()));
    }

    /** The next frame's payload, or nothing when none arrives in time or the framing is wrong. */
    std::optional<juce::MemoryBlock> readFrame (int timeoutMs = 3000)
    {
        juce::uint8 header[8];

        if (! readExactly (header, 8, timeoutMs) || juce::ByteOrder::littleEndianInt (header) != magic)
            return {};

        juce::MemoryBlock payload (juce::ByteOrder::littleEndianInt (header + 4), true);

        if (payload.getSize() > 0 && ! readExactly (payload.getData(), (int) payload.getSize(), timeoutMs))
            return {};

        return payload;
    }

    /** True once the other end has closed the connection (reads end), within timeoutMs. */
    bool waitUntilClosedByServer (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            const auto ready = socket.waitUntilReady (true, 50);

            if (ready < 0)
                return true;

            if (ready == 0)
                continue;

            char c;
            if (socket.read (&c, 1, false) <= 0)
                return true;
        }

        return false;
    }

    void close() { socket.close(); }

    juce::StreamingSocket socket;

    static void writeLE (juce::uint8* dest, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            dest[i] = (juce::uint8) (value >> (8 * i));
    }

private:
    bool readExactly (void* dest, int numBytes, int timeoutMs)
    {
        auto* p = static_cast<char*> (dest);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (numBytes > 0)
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            const auto ready = socket.waitUntilReady (true, 50);

            if (ready < 0)
                return false;

            if (ready == 0)
                continue;

            const auto got = socket.read (p, numBytes, false);

            if (got <= 0)
                return false;

            p += got;
            numBytes -= got;
        }

        return true;
    }
};

/** A port from which `count` consecutive ports are free, each held by a listener of ours
    until release() or destruction. */
class HeldPorts
{
public:
    explicit HeldPorts (int count, int searchFrom = 40000)
    {
        for (int base = searchFrom; base + count < 60000 && listeners.isEmpty(); base += count + 7)
            tryHold (base, count);
    }

    HeldPorts (int firstPortToHold, int count, bool) { tryHold (firstPortToHold, count); }

    bool isValid() const { return ! listeners.isEmpty(); }
    int getFirstPort() const { return first; }
    void release() { listeners.clear(); }

private:
    void tryHold (int base, int count)
    {
        juce::OwnedArray<juce::StreamingSocket> held;

        for (int i = 0; i < count; ++i)
        {
            auto* s = held.add (new juce::StreamingSocket());

            if (! s->createListener (base + i, "127.0.0.1"))
                return;
        }

        listeners.swapWith (held);
        first = base;
    }

    juce::OwnedArray<juce::StreamingSocket> listeners;
    int first = -1;
};

inline juce::String portFileText (int port)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PortSetting CurrentPort=\"" + juce::String (port)
           + "\"/>\r\n";
}

} // namespace ipctest
