#pragma once

// The client app's side of one hub connection, for tests: a ZepIPC::Client that finds the hub
// through the port file, connects, and keeps its own "PartiDevice" tree in step with the hub's
// copy the way the maker's client apps do (every change of its tree goes to the hub as a
// tree-synchronisation message; every such message from the hub is applied to its tree).
// Blocks of other kinds are kept in `received`. Message thread only.

#include "ConnectionCallbacks.h"
#include "ZepIPCClient.h"

#include <juce_data_structures/juce_data_structures.h>

namespace quorvanetest
{

class ClientAppPeer : public ZepIPC::Client
{
public:
    /** With startSeeking the port seeker starts at once; with autoReconnect it starts again
        after every lost connection. */
    explicit ClientAppPeer (const juce::File& portFileToSeek, bool shouldAutoReconnect = true, bool startSeeking = true);
    ~ClientAppPeer() override;

    /** The client app's copy of its connection tree; write into tree.state to talk to the hub. */
    ConnectionCallbacks tree { true };

    int numConnectionsMade = 0;
    int numConnectionsLost = 0;

    /** Every key the hub changed in this tree, in order of arrival. */
    juce::Array<juce::Identifier> keysFromHub;

    /** Received blocks that are not tree changes. */
    juce::Array<juce::MemoryBlock> received;

protected:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

private:
    class Synchroniser;
    std::unique_ptr<Synchroniser> synchroniser;

    JUCE_DECLARE_NON_COPYABLE (ClientAppPeer)
};

} // namespace quorvanetest
