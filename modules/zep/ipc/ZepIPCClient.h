#pragma once

// One end of one local IPC connection that hands its three connection events to function
// members. It can also find the server on its own: its port seeker reads the port file every
// 200 ms until it names a usable port (2 or more) and then connects to 127.0.0.1 there; with
// auto-reconnect on, a lost connection starts a new seeker, which first waits a seek interval
// (longer after repeated quick losses), so that a peer that closes at once is not called back
// in a hot loop.
//
// Once connected, the seeker's thread stays to keep the client to its own server: about once
// a second it looks whether the port file now names another port, and whether the peer has
// sent anything within firstMessageTimeoutMs. A peer that fails either is left (reported as a
// loss) and the published port sought again, whatever auto-reconnect says: a stale port may be
// held by a program that says nothing, or by a server of another user. A port file that is
// not a regular file of at most maxPortFileBytes counts as missing.
//
// A loss is sought for by the thread that reports it, once the app's onConnectionLost has
// returned; the watcher itself never waits for the read thread. No thread of the endpoint is
// stopped with a time limit (JUCE would kill it, which ends the process): the destructor and
// turning auto-reconnect off wait for a callback that is running.
//
// Owned by the server that accepted it, or by a client app. The callbacks run on the message
// thread or on the connection's read thread, as chosen at construction; the seeker runs on
// its own "PortSeekerThread".

#include "FramedConnection.h"
#include "ThreadedTask.h"

#include <functional>

namespace ZepIPC
{

class Client : public FramedConnection
{
public:
    static constexpr int seekIntervalMs = 200;
    static constexpr int connectTimeoutMs = 200;
    static constexpr int unreadableRetryMs = 10;
    // While connected: how often the port file and the peer are looked at. Cheap enough for an
    // idle client app (one small file read a second), soon enough to follow a restarted server.
    static constexpr int watchIntervalMs = 1000;
    // The server greets every connection at once; a peer silent this long is not the server.
    static constexpr int firstMessageTimeoutMs = 5000;
    // A connection lost sooner than this after it was made is a quick loss; each one in a row
    // doubles the wait before seeking again, up to seekIntervalMs << maxSeekBackoffSteps.
    static constexpr int quickLossMs = 2000;
    static constexpr int maxSeekBackoffSteps = 4;
    // The port file holds one short XML element; anything larger is not one.
    static constexpr int maxPortFileBytes = 4096;

    Client (bool callbacksOnMessageThread, juce::File portFileToSeek, bool shouldAutoReconnect);
    ~Client() override;

    void setAutoReconnect (bool shouldAutoReconnect);
    bool isSeeking() const noexcept { return seeking; }

    /** Starts a new port seeker in place of the previous one. */
    void startPortSeeker();

    /** Any thread: whether the peer has said who it is. A server full of connections closes
        the oldest one that has not, to make room for a newcomer. Here: whether the peer has
        sent any message; a derived endpoint may ask for more. */
    virtual bool hasIdentifiedItself() const noexcept { return receivedMessage; }

    /** The owner of the server that accepted this connection (any thread) marks whether it has
        given the connection one of its own places, of which it has fewer than the server has
        connections. At the connection cap, one that holds a place is closed first. */
    void setHoldsOwnersPlace (bool holds) noexcept { holdsPlace = holds; }
    bool holdsOwnersPlace() const noexcept { return holdsPlace; }

    /** Any thread: at its connection cap the server closes one connection for each newcomer it
        lets in, and gives both the same admission number (counted from 1), so that the owner
        can hand the closed connection's place to exactly that newcomer. 0 on a connection not
        involved. The newcomer's is set before the owner hears of it, the closed one's before
        it is closed; neither changes later. */
    juce::uint64 getAdmissionAtTheCap() const noexcept { return admissionAtTheCap; }
    juce::uint64 getAdmissionClosedFor() const noexcept { return admissionClosedFor; }

    /** Any thread: whether the connection is down or its peer has gone, other than by being
        closed for a newcomer at the cap. A connection closed for one is never taken for one
        whose peer left, whenever its closing falls. */
    bool hasGoneOnItsOwn() const;

    /** Tests only: called inside hasGoneOnItsOwn, between reading the connection's state and
        reading its admission mark. */
    static std::function<void (const Client&)> whileJudgingWhetherGoneForTests;

    /** What a port file says. Not readable: missing, or not a regular file of at most
        maxPortFileBytes (a FIFO, a device, a huge file), none of which is opened for reading,
        waited on or loaded. Readable but not parsed: no XML element (say, an empty file). */
    struct PortFileContents
    {
        bool readable = false;
        bool parsed = false;
        int port = 0; // the root's "CurrentPort"; 0 when missing
    };

    static PortFileContents readPortFile (const juce::File& file);

    /** Tests only: called on the seeker's thread once it has connected, before it stops
        counting as seeking. */
    static std::function<void (Client&)> afterConnectingForTests;

    std::function<void (Client*)> onConnectionMade;
    std::function<void (Client*)> onConnectionLost;
    std::function<void (Client*, const juce::MemoryBlock&)> onMessageReceived;

    juce::File portFile;

protected:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    /** Stops the seeker and closes the connection without reporting a loss. Derived
        destructors call it first; later calls do nothing more. */
    void shutdownEndpoint();

private:
    enum class PeerVerdict
    {
        keep,
        silent,
        notPublished
    };

    /** Starts a seeker that waits for the previous one, then firstWaitMs, before its first
        pass. Waits for nothing itself. */
    void startSeeker (int firstWaitMs);
    void seekLoop (int firstWaitMs);
    /** Seeker thread: the port it connected to, or 0 once told to stop. */
    int connectToPublishedPort();
    /** Seeker thread, while connected: ends once the connection is lost, or after leaving a
        peer that is not the published server. */
    void watchConnection (int port);
    PeerVerdict judgePeer (int port) const;
    /** The wait before seeking again after the connection made last ended, quickly or not. */
    int waitBeforeSeekingAgain (bool quickLoss);
    int waitAfterLoss();
    /** Stops the seeker: waits for it without a time limit, or from a callback of the
        connection, only asks it to stop. */
    void stopSeeker();
    /** Takes the seeker and waits for it to end, without a time limit. */
    void takeSeeker();
    static void askToStop (ThreadedTask& seeker);

    /** Whether the caller runs on the current seeker's thread; the caller holds seekerLock. */
    bool isOnSeekerThread() const;

    juce::CriticalSection seekerLock;
    std::unique_ptr<ThreadedTask> portSeeker;
    // Written under seekerLock: on from a seeker's start until it has connected.
    std::atomic<bool> seeking{ false };
    std::atomic<bool> autoReconnect{ false };
    std::atomic<bool> destroying{ false };
    std::atomic<bool> receivedMessage{ false };
    std::atomic<bool> holdsPlace{ false };
    // Written by the seeker that connected, and by the thread that reports its loss.
    std::atomic<juce::uint32> connectedAtMs{ 0 };
    std::atomic<int> quickLossesInARow{ 0 };
    // The wait before seeking again after the loss of a peer the watcher left, or -1.
    std::atomic<int> leftPeerWaitMs{ -1 };
    // Written by the server's accept thread only.
    std::atomic<juce::uint64> admissionAtTheCap{ 0 };
    std::atomic<juce::uint64> admissionClosedFor{ 0 };

    friend class ConnectionServer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Client)
};

} // namespace ZepIPC
