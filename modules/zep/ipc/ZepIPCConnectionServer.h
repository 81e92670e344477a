#pragma once

// The local IPC server. It listens on 127.0.0.1 on the first free TCP port from firstPort
// upward, publishes that port in a port file ("PortSetting" / "CurrentPort", -1 while nobody
// listens) so that client apps on this machine can find it, creates one endpoint per accepted
// connection, forwards the endpoints' events to its owner and deletes an endpoint once its
// connection is lost.
//
// Built and destroyed on the message thread. The port search runs once on "PortSeekerThread",
// started by the message loop once construction is over; the accept loop runs on its own
// thread, and connection losses are handled on the message thread.
//
// At most maxOpenConnections connections are open. At that cap a newcomer is let in at once
// and one connection whose peer has not identified itself is closed for it, so an admission at
// the cap never lowers the number of open connections. What each side may rely on:
// - The accept thread never waits for the owner. It chooses from the places the owner has
//   marked so far (Client::setHoldsOwnersPlace): the oldest unidentified connection that holds
//   one, else the oldest unidentified one; when every peer has identified itself, the newcomer
//   is closed instead. A place the owner gives later was not known to that choice.
// - The connection closed and the newcomer carry the same admission number
//   (Client::getAdmissionClosedFor, getAdmissionAtTheCap), set before the one is closed and
//   before the owner hears of the other.
// - The owner hears of every connection in the order accepted, so of the closed one before its
//   newcomer. The closed one's loss may reach it before or after the newcomer, but after every
//   connection accepted before the newcomer, unless its peer had just gone on its own.
// - A client is accepted, or closed at once, however far behind the owner is, so its wait does
//   not grow with the queue of connects before it. One that has identified itself is never
//   closed for a newcomer.

#include "ZepIPCClient.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace ZepIPC
{

class ConnectionServer : private juce::Thread
{
public:
    static const juce::Identifier PortTreeId;
    static const juce::Identifier CurrentPortId;

    static constexpr int firstPort = 27563;
    static constexpr int lastPort = 65535;
    static constexpr int searchPauseMs = 1000;
    // How often a port that could not be written to the port file is tried again.
    static constexpr int publishRetryMs = 500;
    // Connections open at once; see above for a newcomer at this cap.
    static constexpr int maxOpenConnections = 64;

    /** Publishes -1; the port search starts on the next turn of the message loop, once the
        object is whole. With an empty path it never listens. */
    explicit ConnectionServer (juce::File portFileToPublish);
    ~ConnectionServer() override;

    /** Writes the port file ("CurrentPort" = port) whole, through a copy renamed over it, and
        without waiting for the disk (see SaveInProgressFile::Sync). */
    static bool writePortFile (const juce::File& file, int port);

    /** Writes the port file again with what it says now (the port listened on, or -1): the
        path may lead to another folder by now (a volume mounted on one of its folders), which
        is where client apps look. One that cannot be written is tried again every
        publishRetryMs. Message thread. */
    void publishAgain();

    /** The port this server listens on, or -1. */
    int getBoundPort() const noexcept { return boundPort; }

    /** Endpoints whose connection is still up: one whose peer has gone no longer counts,
        even before its loss has been handled. */
    int getNumOpenConnections() const;

    /** Called with each endpoint whose connection is made (on the thread its callbacks use). */
    std::function<void (Client*)> onConnectionMade;

    /** Message thread: an endpoint's connection is lost; called with the endpoint and its
        position in `clients` just before it is removed and deleted. */
    std::function<void (Client*, int)> onConnectionLost;

    /** Called with a copy of every message an endpoint hands on. */
    std::function<void (Client*, const juce::MemoryBlock&)> onMessageReceived;

    /** Tests only: called on the accept thread with the server, after a connection has been
        accepted and just before its endpoint is built. */
    static std::function<void (ConnectionServer&)> beforeBuildingEndpointForTests;

    juce::OwnedArray<Client, juce::CriticalSection> clients;
    std::atomic<int> portCounter{ firstPort - 1 };
    std::unique_ptr<ThreadedTask> binderTask;
    juce::File portFile;

protected:
    /** As above, with the port search starting at firstPortToTry instead of firstPort. */
    ConnectionServer (juce::File portFileToPublish, int firstPortToTry);

    /** Binds and listens on the given port and address, and starts accepting. */
    bool beginWaitingForSocket (int portNumber, const juce::String& bindAddress);

    /** Stops listening and ends the accept thread. */
    void stop();

    /** Ends the port search and the accept thread for good. The most-derived destructor calls
        it first, so that the accept thread never builds an endpoint through a virtual call
        while a derived part is being destroyed. */
    void stopAccepting();

    void run() override;

    /** Accept thread: makes the endpoint for one accepted socket and wires it to this server. */
    virtual Client* createConnectionObject();

    /** Returns a new endpoint; the base makes a plain Client with callbacks on its read thread. */
    virtual Client* createNewClient();

private:
    void startPortSearch();
    void searchPort();
    /** False when the port file could not be written (reported once on standard error). */
    bool publishPort (int port);
    void handleConnectionLost (Client* endpoint);

    /** Accept thread: nothing when a newcomer must be refused. At the cap it closes one
        connection for the newcomer, marked with the admission number returned; below it, 0. */
    std::optional<juce::uint64> makeRoomForNewConnection();

    std::unique_ptr<juce::StreamingSocket> listener;
    const int searchStartPort;
    std::atomic<int> boundPort{ -1 };
    juce::WeakReference<ConnectionServer> selfReference; // made here, copied by the accept thread
    juce::CriticalSection portFileLock;
    bool closing = false;
    bool publishingFailed = false;          // guarded by portFileLock
    bool retryingToPublish = false;         // message thread only: publishAgain's retry is due
    juce::uint64 lastAdmissionAtTheCap = 0; // accept thread only

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConnectionServer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionServer)
};

} // namespace ZepIPC
