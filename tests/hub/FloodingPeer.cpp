#include "FloodingPeer.h"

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

    writer = std::thread ([this]
                          { flood(); });
    reader = std::thread ([this]
                          { drain(); });
    return true;
}

void FloodingPeer::stop()
{
    stopping = true;

    if (socket.getRawSocketHandle() >= 0)
        ::shutdown (socket.getRawSocketHandle(), SHUT_RDWR);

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
        const auto& frame = frames[i];

        if (::send (socket.getRawSocketHandle(), frame.getData(), frame.getSize(), MSG_NOSIGNAL) != (ssize_t) frame.getSize())
            return;

        ++numSent;
    }
}

void FloodingPeer::drain()
{
    char buffer[65536];

    while (!stopping)
        if (::recv (socket.getRawSocketHandle(), buffer, sizeof (buffer), 0) <= 0)
            return;
}

} // namespace quorvanetest
