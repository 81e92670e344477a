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

#include "ZepIPCClient.h"

#include <juce_data_structures/juce_data_structures.h>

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
    // At the limit a newcomer takes the place of the oldest connection whose peer has not
    // identified itself; when every peer has, the newcomer is closed at once.
    static constexpr int maxOpenConnections = 64;
    // At the limit, how long the accept thread waits for the owner to hear of the connections
    // made before, so that it chooses whom to close from what the owner knows.
    static constexpr int madeReportWaitMs = 2000;

    /** Publishes -1; the port search starts on the next turn of the message loop, once the
        object is whole. With an empty path it never listens. */
    explicit ConnectionServer (juce::File portFileToPublish);
    ~ConnectionServer() override;

    /** Writes the port file ("CurrentPort" = port) through a temporary file and a swap. */
    static bool writePortFile (const juce::File& file, int port);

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
    virtual FramedConnection* createConnectionObject();

    /** Returns a new endpoint; the base makes a plain Client with callbacks on its read thread. */
    virtual Client* createNewClient();

private:
    void startPortSearch();
    void searchPort();
    /** False when the port file could not be written (reported once on standard error). */
    bool publishPort (int port);
    void handleConnectionLost (Client* endpoint);

    /** Accept thread: true when a newcomer may be taken, after closing the oldest connection
        that has not identified itself if every place is taken. */
    bool makeRoomForNewConnection();

    /** Accept thread: waits until onConnectionMade has run for every endpoint built so far
        (at most madeReportWaitMs, and not once the thread is asked to exit). */
    void waitUntilEveryConnectionIsReported();

    std::unique_ptr<juce::StreamingSocket> listener;
    const int searchStartPort;
    std::atomic<int> boundPort{ -1 };
    juce::WeakReference<ConnectionServer> selfReference; // made here, copied by the accept thread
    juce::CriticalSection portFileLock;
    bool closing = false;
    bool publishingFailed = false; // guarded by portFileLock

    // Endpoints handed their socket (accept thread) and connections reported to the owner
    // through onConnectionMade (the endpoints' callback thread).
    std::atomic<int> numConnectionsBuilt{ 0 };
    std::atomic<int> numConnectionsReported{ 0 };
    juce::WaitableEvent connectionReported;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConnectionServer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionServer)
};

} // namespace ZepIPC
