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
// The connection's life has one owner, a state (lost, seeking, connected, ending) that every
// thread of the endpoint asks under one lock what follows a loss, a disconnect or a request to
// seek. A loss is followed once the app's onConnectionLost has returned, on the thread that
// reports it: it starts a seeker only when nothing has followed it yet (no seeker runs, no new
// connection is up, the endpoint is not being destroyed). The watcher never waits for the read
// thread. No thread of the endpoint is stopped with a time limit (JUCE would kill it, which
// ends the process): the destructor and turning auto-reconnect off wait for a callback that is
// running.
//
// Owned by the server that accepted it, or by a client app. The callbacks run on the message
// thread, or on the connection's own threads, as chosen at construction: onConnectionMade on
// the thread that connected (the seeker's "PortSeekerThread" for a client app), the other two
// on the connection's read thread.
//
// What a callback may do, in either mode: disconnect() (the loss is reported once, and with
// auto-reconnect on exactly one new connection follows), startPortSeeker() (exactly one new
// connection), setAutoReconnect (false) (none), and delete the endpoint: nothing of it is
// touched once the handler has returned, and a thread of the endpoint that the handler runs on
// is waited for by another thread instead of by itself.
//
// A handler on the connection's own threads that waits for the message thread must take
// juce::MessageManagerLock (juce::Thread::getCurrentThread()), and give up when the lock was
// not gained: the message thread deleting the endpoint or turning auto-reconnect off asks that
// thread to exit and waits for it, which makes such a lock give up. A plain MessageManagerLock
// waits for ever there.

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

    /** Starts a new port seeker in place of the previous one; it closes the connection, if
        one is up, before it connects. Any thread, also from a callback. */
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

    /** Tests only: called on the seeker's thread once it has connected, before it decides
        whether to watch the connection. */
    static std::function<void (Client&)> afterConnectingForTests;

    /** Tests only: called on the seeker's thread right before it connects to the published port,
        once the previous connection's read thread has ended. */
    static std::function<void (Client&)> beforeConnectingForTests;

    std::function<void (Client*)> onConnectionMade;
    std::function<void (Client*)> onConnectionLost;
    std::function<void (Client*, const juce::MemoryBlock&)> onMessageReceived;

    juce::File portFile;

protected:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;
    void connectionStarted() override;
    void connectionEnded() override;

    /** Stops the seeker and closes the connection without reporting a loss. Derived
        destructors call it first; later calls do nothing more. */
    void shutdownEndpoint();

private:
    struct Life;

    enum class LifeState
    {
        lost,      // no connection and no seeker looking for one (also before the first)
        seeking,   // the current seeker looks for the published port
        connected, // a connection is up; the seeker that made it watches it
        ending     // the endpoint is being destroyed: nothing follows any more
    };

    enum class PeerVerdict
    {
        keep,
        silent,
        notPublished
    };

    /** The caller holds the life's lock. Starts a seeker that waits for the previous one, then
        firstWaitMs, before its first pass; waits for nothing itself. Never while ending. */
    void beginSeeking (int firstWaitMs);
    /** The caller holds the life's lock. */
    void setState (LifeState newState);
    void seekLoop (int firstWaitMs);
    /** Seeker thread: the port it connected to, or 0 once told to stop or once the client is
        ending. */
    int connectToPublishedPort (const Life& keptLife);
    /** Seeker thread: whether it made the connection that is up. */
    bool shouldWatchConnection() const;
    /** Seeker thread, while connected: ends once the connection is lost, or after leaving a
        peer that is not the published server. */
    void watchConnection (int port);
    void leavePeer (PeerVerdict verdict);
    PeerVerdict judgePeer (int port) const;
    /** The wait before seeking again after the connection made last ended, quickly or not. */
    int waitBeforeSeekingAgain (bool quickLoss);
    int waitAfterLoss();
    /** Waits for a seeker taken from portSeeker, without a time limit, or, on its own thread,
        lets another thread wait for it. */
    static void endSeeker (std::unique_ptr<ThreadedTask> seeker);
    static void askToStop (ThreadedTask& seeker);

    /** Whether the caller runs on the current seeker's thread; the caller holds the life's lock. */
    bool isOnSeekerThread() const;

    std::unique_ptr<ThreadedTask> portSeeker; // guarded by the life's lock
    // Whether the life is in its seeking state; written under its lock.
    std::atomic<bool> seeking{ false };
    std::atomic<bool> autoReconnect{ false };
    std::atomic<bool> receivedMessage{ false };
    std::atomic<bool> holdsPlace{ false };
    // Written under the life's lock: by the thread that makes a connection, and by the threads
    // that judge its loss.
    std::atomic<juce::uint32> connectedAtMs{ 0 };
    std::atomic<int> quickLossesInARow{ 0 };
    const std::shared_ptr<Life> life;
    // Written by the server's accept thread only.
    std::atomic<juce::uint64> admissionAtTheCap{ 0 };
    std::atomic<juce::uint64> admissionClosedFor{ 0 };

    friend class ConnectionServer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Client)
};

} // namespace ZepIPC
