#include "FloodingPeer.h"

#include <cerrno>
#include <sys/socket.h>

namespace quorvanetest
{

namespace
{
    /** One framed "UsedPorts" change written out by hand: frame magic and size, the tree-change
        kind, a property change at the root, the key and an int64 value. */
    juce::MemoryBlock usedPortsFrame (juce::int64 ports)
    {
        juce::MemoryOutputStream payload;
        payload.writeInt ((int) 0x123abcde);
        payload.writeByte (1);
        payload.writeByte (0);
        payload.writeString ("UsedPorts");
        payload.writeByte (1);
        payload.writeByte (9);
        payload.writeByte (6);
        payload.writeInt64 (ports);

        juce::MemoryOutputStream frame;
        frame.writeInt ((int) 0xf2b49e2c);
        frame.writeInt ((int) payload.getDataSize());
        frame.write (payload.getData(), payload.getDataSize());
        return frame.getMemoryBlock();
    }
} // namespace

FloodingPeer::~FloodingPeer()
{
    stop();
}

bool FloodingPeer::start (int port)
{
    if (!socket.connect ("127.0.0.1", port, 1000))
        return false;

    flooding = true;
    writer = std::thread ([this]
                          {
                              flood();
                              flooding = false; });
    reader = std::thread ([this]
                          { drain(); });
    return true;
}

void FloodingPeer::stop()
{
    stopping = true;

    if (const auto handle = socket.getRawSocketHandle(); handle >= 0)
    {
        // It leaves with a reset, which the hub sees at once. An orderly close queues its end
        // behind the megabytes still waiting in the socket's buffers, and the hub would learn
        // of it only once it had read them all; and whether the close reset the connection
        // anyway depended on whether the hub's last update was still unread.
        const linger resetOnClose{ 1, 0 };
        ::setsockopt (handle, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof (resetOnClose));
        ::shutdown (handle, SHUT_RDWR);
    }

    if (writer.joinable())
        writer.join();

    if (reader.joinable())
        reader.join();

    socket.close();
}

void FloodingPeer::flood()
{
    // A few different changes in turn, each one a real change of the hub's copy.
    const juce::MemoryBlock frames[] = { usedPortsFrame (1), usedPortsFrame (2), usedPortsFrame (3) };

    for (int i = 0; !stopping; i = (i + 1) % 3)
    {
        if (!sendAll (frames[i]))
            return;

        ++numSent;
    }
}

bool FloodingPeer::sendAll (const juce::MemoryBlock& frame)
{
    // A send may take only part of a frame; the rest must follow, or the framing is lost.
    auto* data = static_cast<const char*> (frame.getData());
    auto remaining = frame.getSize();

    while (remaining > 0)
    {
        const auto sent = ::send (socket.getRawSocketHandle(), data, remaining, MSG_NOSIGNAL);

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent <= 0 || stopping)
            return false;

        data += sent;
        remaining -= (size_t) sent;
    }

    return true;
}

void FloodingPeer::pauseReadingFor (int milliseconds)
{
    readingPausedUntilMs = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
}

void FloodingPeer::drain()
{
    char buffer[65536];

    while (!stopping)
    {
        if (juce::Time::getMillisecondCounter() < readingPausedUntilMs)
        {
            juce::Thread::sleep (1);
            continue;
        }

        if (::recv (socket.getRawSocketHandle(), buffer, sizeof (buffer), 0) <= 0)
            return;
    }
}

} // namespace quorvanetest
