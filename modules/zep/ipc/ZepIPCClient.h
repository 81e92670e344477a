#pragma once

// One end of one local IPC connection that hands its three connection events to function
// members. It can also find the server on its own: its port seeker reads the port file every
// 200 ms until it names a usable port (2 or more) and then connects to 127.0.0.1 there; with
// auto-reconnect on, a lost connection has it seek again after a seek interval (longer after
// repeated quick losses), so that a peer that closes at once is not called back in a hot loop.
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
// seek. A client app's endpoint has one seeker thread ("PortSeekerThread") for its whole life,
// started at its first request to seek: it seeks, connects, watches the connection and makes
// the connection's made callback. The app's calls only record what they want under the lock
// and wake it, so that no call waits for the seeker and the seeker waits for nothing that
// waits for it: it waits only for a read thread that has ended its connection, and gives that
// up when asked to stop. It keeps a connection only while the life still says seeking, asked
// under the same lock, so that a seek called off (by setAutoReconnect (false), or the
// destructor) never connects: a peer may see such a connection close before the app hears of
// it. A loss is followed once the app's onConnectionLost has returned, on the thread that
// reports it: it asks for a connection only when nothing has followed it yet (no seek wanted,
// no new connection up, the endpoint not being destroyed). No thread of the endpoint is
// stopped with a time limit (JUCE would kill it, which ends the process): the destructor waits
// for a callback that is running.
//
// Owned by the server that accepted it, or by a client app. The callbacks run on the message
// thread, or on the connection's own threads, as chosen at construction: onConnectionMade on
// the thread that connected (the seeker for a client app), the other two on the connection's
// read thread.
//
// What a callback may do, in either mode, and in any sequence: disconnect() (the loss is
// reported once, and with auto-reconnect on exactly one new connection follows),
// startPortSeeker() (exactly one new connection), setAutoReconnect (false) (none for what was
// asked before). Any thread may make the same calls at any moment, also while a callback runs.
// Deleting the endpoint from a callback on the message thread is fine. Deleting it from a
// callback on its own threads is refused with a Debug assertion, since a thread cannot wait
// for itself: post the deletion to the message thread instead
// (juce::MessageManager::callAsync ([c] { delete c; })). A Release build still lets it go
// without a crash: nothing waits for that thread, which ends by itself once the callback has
// returned, and its small object is kept for the rest of the process.
//
// A handler on the connection's own threads that waits for the message thread must take
// juce::MessageManagerLock (juce::Thread::getCurrentThread()), and give up when the lock was
// not gained: the message thread deleting the endpoint asks that thread to exit and waits for
// it, which makes such a lock give up. A plain MessageManagerLock waits for ever there.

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

    /** Any thread, returns at once. False also calls off a seek under way; a connection that is
        up stays. */
    void setAutoReconnect (bool shouldAutoReconnect);
    bool isSeeking() const noexcept { return seeking; }

    /** Asks for a new connection to the published port: the seeker closes the connection, if
        one is up, before it connects. Any thread, also from a callback; returns at once. */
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

    /** Tests only: called on the seeker's thread once its socket has connected to the published
        port, before it asks the life whether to keep the connection. */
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

    /** The caller holds the life's lock. Records that a connection is wanted, to be sought
        after firstWaitMs, and wakes the seeker (started at the first request); waits for
        nothing. Never while ending. */
    void beginSeeking (int firstWaitMs);
    /** The caller holds the life's lock. */
    void setState (LifeState newState);
    /** The caller holds the life's lock. */
    void wakeSeeker();
    /** The seeker's thread, for the client's whole life. */
    void runSeeker();
    /** Seeker thread, while seeking: one look at the port file, and a connection when it names
        a usable port and the life still says seeking. False once the client is being deleted. */
    bool seekOnce (Life& keptLife);
    /** Seeker thread, while connected: true after leaving a peer that is not the published
        server. */
    bool watchOnce();
    void leavePeer (PeerVerdict verdict);
    PeerVerdict judgePeer (int port) const;
    /** The wait before seeking again after the connection made last ended, quickly or not. */
    int waitBeforeSeekingAgain (bool quickLoss);
    int waitAfterLoss();
    static void askToStop (ThreadedTask& seeker);

    /** Whether the caller runs on the current seeker's thread; the caller holds the life's lock. */
    bool isOnSeekerThread() const;

    // Started at the first request to seek and ended only by the destructor; guarded by the
    // life's lock.
    std::unique_ptr<ThreadedTask> portSeeker;
    // The port of the connection the seeker made; the seeker's thread only.
    int connectedPort = 0;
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
