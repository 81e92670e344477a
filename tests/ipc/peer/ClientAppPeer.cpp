/*
 * Keeps the test client's tree in step with the hub. While a connection is open, a
 * ValueTreeSynchroniser watches tree.state and sends each encoded change to the hub, wrapped by
 * QuorvaneClientSynchroniser::makeMessage. Incoming blocks that begin with the little-endian
 * tree-sync header are decoded and applied to that same tree. Any other block is kept and also
 * passed on to the base client.
 */
#include "ClientAppPeer.h"

#include "PeerTreeChange.h"
#include "QuorvaneClient.h"
#include "QuorvaneClientSynchroniser.h"

namespace quorvanetest
{

// Forwards each change record that the JUCE synchroniser produces to the owner's connection; the
// owner must outlive it, and connectionLost destroys it first.
class ClientAppPeer::Synchroniser : public juce::ValueTreeSynchroniser
{
public:
    Synchroniser (const juce::ValueTree& t, ClientAppPeer& o)
        : juce::ValueTreeSynchroniser (t), owner (o) {}

    void stateChanged (const void* change, size_t size) override
    {
        owner.sendMessage (Quorvane::QuorvaneClientSynchroniser::makeMessage (change, size));
    }

private:
    ClientAppPeer& owner;
};

ClientAppPeer::ClientAppPeer (const juce::File& portFileToSeek, bool shouldAutoReconnect, bool startSeeking)
    : ZepIPC::Client (true, portFileToSeek, shouldAutoReconnect)
{
    if (startSeeking)
        startPortSeeker();
}

ClientAppPeer::~ClientAppPeer()
{
    shutdownEndpoint();
}

void ClientAppPeer::connectionMade()
{
    // Made on every connection, so tree edits made while disconnected are never sent.
    synchroniser = std::make_unique<Synchroniser> (tree.state, *this);
    ++numConnectionsMade;
    ZepIPC::Client::connectionMade();
}

void ClientAppPeer::connectionLost()
{
    // Dropped before the base class handles the loss, so no change is sent into a closed
    // connection.
    synchroniser.reset();
    ++numConnectionsLost;
    ZepIPC::Client::connectionLost();
}

void ClientAppPeer::messageReceived (const juce::MemoryBlock& message)
{
    const auto* bytes = static_cast<const juce::uint8*> (message.getData());

    // Fewer than 4 bytes cannot hold the header, so such a block counts as an ordinary message.
    if (message.getSize() < 4 || juce::ByteOrder::littleEndianInt (bytes) != Quorvane::QuorvaneClient::TreeSyncHeader)
    {
        received.add (message);
        ZepIPC::Client::messageReceived (message);
        return;
    }

    // A body that PeerTreeChange::read rejects is dropped without a trace: it is added neither to
    // keysFromHub nor to received.
    if (auto change = Quorvane::PeerTreeChange::read (bytes + 4, message.getSize() - 4))
    {
        keysFromHub.add (juce::Identifier (change->keyName));
        change->applyTo (tree.state);
    }
}

} // namespace quorvanetest
