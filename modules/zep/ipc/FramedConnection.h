#pragma once

// One end of a local TCP connection that carries whole messages in JUCE's interprocess framing
// (magic number, 32-bit little-endian size, payload), over juce::StreamingSocket.
//
// Unlike juce::InterprocessConnection it is bounded against a hostile peer: a frame announcing
// more than maxMessageSize bytes, a wrong magic number, a cut header or a cut body is a lost
// connection, decided before any of the body is read; a send that stalls for sendStallLimitMs
// drops the connection; a write to a closed peer never raises SIGPIPE; and a peer that floods
// messages faster than the message thread takes them is throttled, not buffered without end.
//
// Owned by its creator (a server or a client app). One read thread per connection delivers the
// three callbacks, either on that thread or posted to the message thread (chosen at
// construction). Derived classes must call closeForDestruction in their destructor before
// their own members go, so that no callback reaches a half-destroyed object.
//
// A callback on the message thread may delete the connection. One on the read thread should
// not (ZepIPC::Client asserts so): the destructor cannot wait for the thread it runs on, so it
// asks the thread to exit and leaves it to end alone, keeping its object; the read thread, back
// from the callback, touches nothing of the deleted connection.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ZepIPC
{

class FramedConnection
{
public:
    static constexpr juce::uint32 defaultMagic = 0xf2b49e2c;
    static constexpr int headerSize = 8;
    static constexpr int maxMessageSize = 1024 * 1024;
    static constexpr int sendStallLimitMs = 5000;

    // Bytes and messages handed to the message thread and not yet delivered; beyond either the
    // read thread waits until the message thread has taken every message posted by any
    // connection of the process, so that a flood is served in rounds with the rest of the
    // message loop's work in between. The count bounds a flood of tiny messages, each of which
    // may make the message thread do much more work than its size suggests.
    static constexpr juce::int64 maxUndeliveredBytes = 8 * maxMessageSize;
    static constexpr int maxUndeliveredMessages = 64;

    explicit FramedConnection (bool callbacksOnMessageThread, juce::uint32 magicMessageHeader = defaultMagic);
    virtual ~FramedConnection();

    /** Connects to a listening server; any previous connection is closed first. */
    bool connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs);

    /** Closes the connection and waits for the read thread (timeoutMs -1: no limit), also while
        it is inside a callback, without holding any lock of the connection. JUCE kills a thread
        that outlasts a limit, which ends the process: give one only where the callbacks are
        known to be quick. Called from the read thread itself (inside a callback) it waits for
        nothing. With notify true a connection that was up reports connectionLost; with false it
        reports nothing. Callbacks already posted for earlier messages are still delivered. */
    void disconnect (int timeoutMs = -1, bool notify = true);

    /** False as soon as the peer has gone or dropConnection was called, before the loss is
        reported. */
    bool isConnected() const;

    /** Any thread: whether a whole frame has come from the peer of the current connection. */
    bool hasReadAnyMessage() const noexcept { return readAnyMessage; }

    /** Any thread: whether the peer has closed its end, looked at without reading anything
        (a closed peer may not have been noticed by the read thread yet, and the data it sent
        before going may still be on its way to the callbacks). */
    bool hasPeerClosed() const;

    /** Whether the peer of this socket has closed its end (or reset it), looked at without
        reading anything; a peer that sent data before closing counts as there until it is read. */
    static bool hasPeerClosed (const juce::StreamingSocket& socketToCheck);

    /** Whether the peer of this socket has closed its end (or reset it), even while data it
        sent before is still unread. Where the system does not tell the end of the stream
        apart from the data, as hasPeerClosed (socketToCheck). */
    static bool hasPeerEndedItsStream (const juce::StreamingSocket& socketToCheck);

    /** The socket of the connection, or nullptr; valid until disconnect. An accepted socket
        reports the listening port as its port. */
    juce::StreamingSocket* getSocket() const noexcept;

    /** Sends one whole frame (messages from several threads never interleave). A failed or
        stalled send drops the connection, which the read thread then reports as lost. */
    bool sendMessage (const juce::MemoryBlock& message);

    /** Any thread: ends the connection as lost (the read thread reports it). */
    void dropConnection();

    /** Ends the connection as lost and waits until its read thread has ended, looking every
        readThreadPollMs whether the calling thread (a juce::Thread) has been asked to exit:
        false when it has, before the read thread ended. The read thread may be inside a slow
        callback, or inside one that deletes this connection and waits for the caller. */
    bool dropAndAwaitReadThread();
    static constexpr int readThreadPollMs = 5;

    /** Tests only: called on a thread closing the connection, once it has taken the read
        thread out of the connection and before it waits for it. */
    static std::function<void (FramedConnection&)> whileAwaitingReadThreadForTests;

    /** Tests only: called on the thread setting up a connection, once the connection is in
        place and before its making is reported. */
    static std::function<void (FramedConnection&)> beforeReportingMadeForTests;

    /** Used by a server: takes an accepted socket, reports the connection and starts reading. */
    void initialiseWithSocket (std::unique_ptr<juce::StreamingSocket> newSocket);

    /** Ignores SIGPIPE for the process, so that a write to a closed peer is only a failed write. */
    static void ignoreBrokenPipeSignal();

    /** Reads at most numBytes into dest; returns how many it read, 0 or less once the stream has
        ended. A socket may hand a frame over in pieces of any size. */
    using ReadFunction = std::function<int (void* dest, int numBytes)>;

    /** Reads one frame from read into message, deciding everything from its header before any
        of its body is read: a wrong magic number, a size over maxMessageSize or a stream that
        ends inside the frame gives false (a lost connection). A frame of size 0 gives an empty
        message. Any thread. */
    static bool readFrame (const ReadFunction& read, juce::uint32 magic, juce::MemoryBlock& message);

protected:
    /** Stops every callback for good and closes without reporting a loss; derived destructors
        call it first. */
    void closeForDestruction();

    /** Whether the caller runs on this connection's read thread (inside one of its callbacks). */
    bool isOnReadThread() const;

    /** A thread that cannot be waited for where it runs (a thread deleting the object that owns
        it, from a callback on that very thread): asked to exit, it ends by itself once the
        callback has returned. Nothing waits for it, so its object is kept for the rest of the
        process rather than freed under it or by a thread that the process's exit may cut short. */
    static void letEndAlone (std::unique_ptr<juce::Thread> thread);

    /** Called at once on the thread that makes or ends the connection, before the matching
        callback is delivered (on that thread or posted); ended also for a connection closed
        without reporting its loss. Nothing by default. */
    virtual void connectionStarted() {}
    virtual void connectionEnded() {}

    virtual void connectionMade() = 0;
    virtual void connectionLost() = 0;
    virtual void messageReceived (const juce::MemoryBlock& message) = 0;

private:
    class ReadThread;
    struct DeliveryGate;

    void runReadThread();
    bool readNextMessage();
    int readFromSocket (void* dest, int numBytes);
    bool writeAll (const void* data, int numBytes);
    void deliver (juce::MemoryBlock message);
    void waitUntilPostedMessagesAreTaken();
    void reportMade();
    void reportLost();

    /** Starts the read thread of the given connection: false when that connection has been
        closed meanwhile. */
    bool startReading (juce::uint64 connection);

    /** Calls the event here or, for callbacks on the message thread, posts it there; either
        way only while the connection has not begun its destruction. */
    void callEvent (void (*event) (FramedConnection&));

    /** Not on the read thread: closes the socket and waits for the read thread; false when a
        handler on it deleted the connection meanwhile. */
    bool closeAndAwaitReadThread (int timeoutMs);
    void shutdownSocket();
    void askReadThreadToExit();
    void handOverReadThread();
    bool isReadThreadRunning();

    const bool useMessageThread;
    const juce::uint32 magic;

    // Held by a thread that sets up or closes the connection (never the read thread), so that
    // the socket and the read thread change hands one thread at a time; never held while
    // waiting for the read thread.
    juce::CriticalSection stateLock;
    mutable juce::ReadWriteLock socketLock;
    juce::CriticalSection writeLock;
    std::unique_ptr<juce::StreamingSocket> socket;
    std::unique_ptr<ReadThread> readThread; // guarded by stateLock
    juce::uint64 connectionsSetUp = 0;      // guarded by stateLock
    std::shared_ptr<DeliveryGate> gate;
    std::atomic<bool> reportedConnected{ false };
    std::atomic<bool> reading{ false };
    std::atomic<bool> dropped{ false };
    std::atomic<bool> readAnyMessage{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FramedConnection)
};

} // namespace ZepIPC
