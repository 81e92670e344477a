#pragma once

// One end of one local IPC connection that hands its three connection events to function
// members. It can also find the server on its own: its port seeker reads the port file every
// 200 ms until it names a usable port (2 or more) and then connects to 127.0.0.1 there; with
// auto-reconnect on, a lost connection starts a new seeker.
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
    static constexpr int seekerStopTimeoutMs = 400;
    static constexpr int unreadableRetryMs = 10;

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

    /** The port a port file names: its root's "CurrentPort", 0 when missing or unreadable. */
    static int readPortFile (const juce::File& file, bool& parsed);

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
    void seekLoop();
    void stopSeeker (int timeoutMs);
    void takeSeeker (int timeoutMs);

    /** Whether the caller runs on the current seeker's thread; the caller holds seekerLock. */
    bool isOnSeekerThread() const;

    juce::CriticalSection seekerLock;
    std::unique_ptr<ThreadedTask> portSeeker;
    std::atomic<bool> seeking{ false };
    std::atomic<bool> autoReconnect{ false };
    std::atomic<bool> destroying{ false };
    std::atomic<bool> receivedMessage{ false };
    std::atomic<bool> holdsPlace{ false };
    // Written by the server's accept thread only.
    std::atomic<juce::uint64> admissionAtTheCap{ 0 };
    std::atomic<juce::uint64> admissionClosedFor{ 0 };

    friend class ConnectionServer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Client)
};

} // namespace ZepIPC
