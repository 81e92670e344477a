#pragma once

// The hub's IPC server as the rest of the hub sees it: registers each connected client app (at
// most seven at a time), enters its connection tree into the runtime client list, assigns it
// numbered ports by product, tells every client which ports are free, who holds the others and
// how many exist, and coordinates a change of the port count with every registered client.
// Owned by QuorvaneServer, built after the port manager; everything runs on the message thread.
//
// A client that finds every place taken stays unregistered for the life of its connection;
// nothing here closes a connection. At the server's connection cap (see
// ZepIPC::ConnectionServer), where a newcomer is let in for a connection closed for it, a
// client may rely on this:
// - The newcomer gets the place of the connection closed for it, when that one had been given a
//   place (this thread hears of it first, and gives it one when one is free, even if it is
//   closed by then). That place is kept for the newcomer: other peers that have gone are
//   forgotten early to free their places, that one is not, and its loss, when reported first,
//   comes after every connection accepted before the newcomer has been heard of. Only a peer
//   that went on its own just as it was closed may have its place given to one of those.
// - Otherwise the newcomer is registered as any other client, when a place is free.

#include "ThrottledCall.h"
#include "ConnectionCallbacks.h"
#include "MidiInputDeviceListCallbacks.h"
#include "MidiPortManagerCallbacks.h"
#include "PortSelection.h"
#include "QuorvaneConnectionServer.h"
#include "ServerRuntimeCallbacks.h"

#include <atomic>

namespace Quorvane
{
class QuorvaneApp;
}

class QuorvaneConnectionManager : public Quorvane::QuorvaneConnectionServer
{
public:
    static constexpr int maxRegisteredClients = 7;

    /** Free ports, owners and the port count go out to the clients at most this often. */
    static constexpr int republishIntervalMs = 10;

    /** The registration record of one client: callbacks on the client's connection tree and
        the ports the hub has given it. The hub's own record decides, never a value a client
        wrote into its tree. */
    class ClientInfo : public ConnectionCallbacks
    {
    public:
        ClientInfo (QuorvaneConnectionManager& owner, ZepIPC::Client& connection,
                    const juce::ValueTree& tree, int listIndex);
        ~ClientInfo() override;

        std::atomic<juce::uint8> deviceType{ 0 };
        std::atomic<juce::uint8> remoteIdentifier{ 0 };
        int listIndex = 0;
        QuorvaneConnectionManager& owner;
        Quorvane::PortSelection assignedSelection;

        /** The product row the ports were assigned for: the port owners other clients read. */
        juce::String assignedProduct;

        /** The connection object this record belongs to; it outlives the record. */
        ZepIPC::Client& connection;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ClientInfo)
        JUCE_DECLARE_NON_COPYABLE (ClientInfo)
    };

    explicit QuorvaneConnectionManager (Quorvane::QuorvaneApp& app);
    ~QuorvaneConnectionManager() override;

    /** Chooses and posts the client's ports; returns them (empty for an unknown product, in
        which case nothing changes). */
    Quorvane::PortSelection assignPorts (ClientInfo& client, Quorvane::PortSelection wanted, bool search, bool = false);

    /** Recomputes the free ports and the port owners at once; posts them, with the number of
        existing ports, to every registered client once per message-loop turn. */
    void updateAvailablePorts();

    /** Assigns every registered client again from the existing ports. */
    void updatePortAssignments (bool = false);

    void onClientConnected (ZepIPC::Client* client);
    void onClientDisconnected (ZepIPC::Client* client, int index);
    void onWantedNumOutputsChanged (int wantedNumOutputs);
    void onPortUpdateStateChanged (int state);
    void onPortAssignmentDone (ClientInfo& client);

    int getNumRegisteredClients() const noexcept { return clientInfos.size(); }
    Quorvane::PortSelection getFreePorts() const noexcept { return freePortMask; }
    bool isPortSetupRunning() const noexcept { return portSetupRunning; }
    int getPendingSetupCount() const noexcept { return pendingSetupCount; }

private:
    /** A port-manager count; a stored double with no int value reads as 0. */
    int readPortManagerInt (const juce::Identifier& key) const;

    Quorvane::PortSelection getExistingPorts() const;
    Quorvane::PortSelection getPortsHeldByOthers (const ClientInfo& client) const;
    ClientInfo* findRecord (ZepIPC::Client* client) const;
    ClientInfo* registerClient (ZepIPC::Client& client, ConnectionCallbacks& connection);
    void installConnectionHandlers (ConnectionCallbacks& connection, ClientInfo& record);
    void removeRecord (ClientInfo& record);

    /** Handles the loss of every registered client whose peer has already gone, ahead of the
        posted report of that loss, except one whose place is kept for a newcomer. */
    void forgetClientsWhosePeersHaveGone();

    /** The record of the connection the server closed to let this newcomer in at its cap. */
    ClientInfo* findRecordClosedFor (const ZepIPC::Client& newcomer) const;
    void recomputeAvailablePorts();
    void publishAvailablePorts();
    void onTextMessage (ClientInfo& client, const juce::String& text);
    /** Carries out a stored wanted port count that differs from the ports made; at start. */
    void completeStoredPortCountChange();
    void finishPortSetup();
    void portUpdateFinished();
    void postPortSetupRunning (bool running);

    static ConnectionCallbacks* getConnectionCallbacks (ZepIPC::Client* client);
    static void clearConnectionHandlers (ZepIPC::Client& client);

    // The application is the base's `app`.
    ServerRuntimeCallbacks runtimeCallbacks{ false };
    MidiPortManagerCallbacks portManagerCallbacks{ false };
    std::atomic<int> pendingSetupCount{ 0 };
    juce::OwnedArray<ClientInfo> clientInfos;
    std::atomic<int> clientCount{ 0 };
    Quorvane::PortSelection freePortMask;
    Quorvane::MidiInputDeviceListCallbacks inputListCallbacks{ false };
    std::atomic<bool> portSetupRunning{ false };
    juce::StringArray portOwners;

    /** The clients whose answer the running port-count change still waits for: each counts
        once, and one that leaves no longer counts. */
    juce::Array<ClientInfo*> pendingSetupClients;

    // Last, so that it goes first: no republication runs once the records start to go.
    ThrottledCall portsPublisher{ [this]
                                  { publishAvailablePorts(); },
                                  republishIntervalMs };

    JUCE_DECLARE_NON_COPYABLE (QuorvaneConnectionManager)
};
