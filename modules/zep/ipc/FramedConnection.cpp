#include "FramedConnection.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

#if !JUCE_WINDOWS
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif

namespace ZepIPC
{

std::function<void (FramedConnection&)> FramedConnection::whileAwaitingReadThreadForTests;
std::function<void (FramedConnection&)> FramedConnection::beforeReportingMadeForTests;

namespace
{
    // Per-message weight in the throttle, so that a flood of tiny frames is bounded as well.
    constexpr juce::int64 perMessageCost = 256;

#if JUCE_LINUX || JUCE_BSD || JUCE_ANDROID
    constexpr int sendFlags = MSG_NOSIGNAL;
#else
    constexpr int sendFlags = 0;
#endif

    void configureSocket ([[maybe_unused]] int handle)
    {
#if !JUCE_WINDOWS
        if (handle < 0)
            return;

        // Short send time-outs let a stalled write look at its overall deadline again.
        timeval timeout{ 0, 500 * 1000 };
        ::setsockopt (handle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));

#ifdef SO_NOSIGPIPE
        int on = 1;
        ::setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif
#endif
    }

    // Messages that the read threads of every connection in this process have posted to the
    // message thread and that it has not delivered yet.
    //
    // JUCE's Linux message loop delivers posted messages until none is left before it looks at
    // anything else: the display's events, or the time limit of a loop a caller runs for a
    // while. A read thread that posts again as soon as one of its messages is taken keeps the
    // queue from ever running dry, so one flooding peer would shut all of that out for as long
    // as it floods. A connection at its bound therefore waits until the message thread has
    // taken every posted message, its own and everybody else's: between such rounds the queue
    // runs dry and the loop gets its turn.
    class PostedDeliveries
    {
    public:
        void add()
        {
            const std::lock_guard<std::mutex> sl (lock);
            ++numPosted;
        }

        void remove()
        {
            {
                const std::lock_guard<std::mutex> sl (lock);

                if (--numPosted > 0)
                    return;

                ++numTimesEmptied;
            }

            emptied.notify_all();
        }

        /** Waits until the count next drops to zero (or is zero now); false after timeoutMs. */
        bool waitUntilAllTaken (int timeoutMs)
        {
            std::unique_lock<std::mutex> sl (lock);

            // The round counts, not the level: a zero that a new post ends at once still counts.
            const auto round = numTimesEmptied;
            return emptied.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&]
                                     { return numPosted == 0 || numTimesEmptied != round; });
        }

    private:
        std::mutex lock;
        std::condition_variable emptied;
        juce::int64 numPosted = 0;
        juce::uint64 numTimesEmptied = 0;
    };

    PostedDeliveries& postedDeliveries()
    {
        static PostedDeliveries deliveries;
        return deliveries;
    }
} // namespace

//==============================================================================
class FramedConnection::ReadThread : public juce::Thread
{
public:
    explicit ReadThread (FramedConnection& c)
        : juce::Thread ("IPC connection"), owner (c) {}
    void run() override { owner.runReadThread(); }
    bool reads (const FramedConnection& c) const noexcept { return &owner == &c; }

private:
    FramedConnection& owner;
};

// Shared with every callback posted to the message thread: a posted callback reaches the
// connection only while it has not started its destruction.
struct FramedConnection::DeliveryGate
{
    explicit DeliveryGate (FramedConnection& c)
        : owner (c) {}

    template <typename Fn>
    void ifSafe (Fn&& fn)
    {
        const juce::ScopedLock sl (lock);

        if (safe)
            fn (owner);
    }

    void close()
    {
        const juce::ScopedLock sl (lock);
        safe = false;
    }

    /** Whether the connection has not begun its destruction. A thread that comes back from a
        callback asks this, through its own reference to the gate, before it touches the
        connection again: the callback may have deleted it. */
    bool isOpen() const
    {
        // Without the lock, which a posted callback holds while it may wait for the read thread.
        return safe;
    }

    juce::CriticalSection lock;
    FramedConnection& owner;
    /** A message of this weight has been posted to the message thread. */
    void countPosted (juce::int64 cost)
    {
        undelivered += cost;
        ++undeliveredMessages;
        postedDeliveries().add();
    }

    /** A posted message has been taken, or was never posted after all. */
    void countTaken (juce::int64 cost)
    {
        undelivered -= cost;
        --undeliveredMessages;
        postedDeliveries().remove();
    }

    bool isOverBound() const
    {
        return undelivered > maxUndeliveredBytes || undeliveredMessages > maxUndeliveredMessages;
    }

    std::atomic<bool> safe{ true };
    // Read threads taken out of the connection and being waited for by a closing thread.
    std::atomic<int> readThreadsEnding{ 0 };
    std::atomic<juce::int64> undelivered{ 0 };
    std::atomic<int> undeliveredMessages{ 0 };
};

//==============================================================================
FramedConnection::FramedConnection (bool callbacksOnMessageThread, juce::uint32 magicMessageHeader)
    : useMessageThread (callbacksOnMessageThread),
      magic (magicMessageHeader),
      gate (std::make_shared<DeliveryGate> (*this))
{
}

FramedConnection::~FramedConnection()
{
    // Derived classes should already have closed; this catches the ones that did not.
    closeForDestruction();
}

void FramedConnection::closeForDestruction()
{
    // The read thread is asked to stop first, so that a handler on it that waits for the
    // message thread with a lock given its thread gives up; then no callback starts any more,
    // and one still running is waited for.
    askReadThreadToExit();
    gate->close();

    if (isOnReadThread())
        handOverReadThread();
    else
        disconnect (-1, false);
}

void FramedConnection::askReadThreadToExit()
{
    if (isOnReadThread())
    {
        juce::Thread::getCurrentThread()->signalThreadShouldExit();
        return;
    }

    const juce::ScopedLock stl (stateLock);

    if (readThread != nullptr)
        readThread->signalThreadShouldExit();
}

void FramedConnection::handOverReadThread()
{
    // Deleted from inside one of its callbacks on the read thread, which cannot wait for
    // itself: once the callback has returned, the thread sees the gate closed, touches nothing
    // of the connection and ends.
    shutdownSocket();
    reportedConnected = false;
    std::unique_ptr<juce::Thread> self;

    {
        const juce::ScopedLock stl (stateLock);
        // Handed over once; a base destructor closing again finds nothing left to hand over.
        jassert (readThread == nullptr || readThread->getThreadId() == juce::Thread::getCurrentThreadId());
        self = std::move (readThread);

        const juce::ScopedWriteLock sl (socketLock);
        socket.reset();
    }

    letEndAlone (std::move (self));
}

void FramedConnection::letEndAlone (std::unique_ptr<juce::Thread> thread)
{
    if (thread == nullptr)
        return;

    thread->signalThreadShouldExit();

    // One small object for each such deletion, which Debug refuses; held where the process can
    // still reach it, so that a leak check does not take it for lost.
    static auto* const kept = new std::vector<std::unique_ptr<juce::Thread>>();
    static std::mutex keptLock;
    const std::lock_guard<std::mutex> lock (keptLock);
    kept->push_back (std::move (thread));
}

void FramedConnection::ignoreBrokenPipeSignal()
{
#if !JUCE_WINDOWS
    static const bool ignored = []
    { return std::signal (SIGPIPE, SIG_IGN) != SIG_ERR; }();
    juce::ignoreUnused (ignored);
#endif
}

bool FramedConnection::connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs)
{
    // Waits for the previous connection's read thread, which may be inside a callback: never
    // call it from one.
    jassert (!isOnReadThread());
    disconnect();

    auto newSocket = std::make_unique<juce::StreamingSocket>();

    if (!newSocket->connect (hostName, portNumber, timeOutMillisecs))
        return false;

    initialiseWithSocket (std::move (newSocket));
    return true;
}

void FramedConnection::initialiseWithSocket (std::unique_ptr<juce::StreamingSocket> newSocket)
{
    jassert (newSocket != nullptr);
    juce::uint64 thisConnection = 0;

    {
        const juce::ScopedLock stl (stateLock);

        {
            const juce::ScopedWriteLock sl (socketLock);
            jassert (socket == nullptr);
            socket = std::move (newSocket);
            configureSocket (socket->getRawSocketHandle());
        }

        readThread = std::make_unique<ReadThread> (*this);
        thisConnection = ++connectionsSetUp;
        dropped = false;
        readAnyMessage = false;
        reading = true;
    }

    // Without the lock: the handler may wait for a thread that closes the connection. One that
    // does so meanwhile takes the read thread before it starts.
    const auto keptGate = gate;

    if (beforeReportingMadeForTests)
        beforeReportingMadeForTests (*this);

    reportMade();

    // The handler may have deleted the connection.
    if (!keptGate->isOpen())
        return;

    if (!startReading (thisConnection))
        reportLost(); // closed before its making was reported, so its loss was not reported yet
}

bool FramedConnection::startReading (juce::uint64 connection)
{
    const juce::ScopedLock stl (stateLock);

    if (readThread == nullptr || connectionsSetUp != connection)
        return false;

    readThread->startThread();
    return true;
}

void FramedConnection::disconnect (int timeoutMs, bool notify)
{
    if (isOnReadThread())
    {
        // The read thread cannot join itself: it leaves the socket to the next disconnect. It
        // takes no lock here, since another thread may hold it while waiting for this one.
        juce::Thread::getCurrentThread()->signalThreadShouldExit();
        dropped = true;
        shutdownSocket();
    }
    else if (!closeAndAwaitReadThread (timeoutMs))
    {
        return;
    }

    if (notify)
        reportLost();
    else if (reportedConnected.exchange (false))
        connectionEnded();
}

bool FramedConnection::closeAndAwaitReadThread (int timeoutMs)
{
    // Kept here: a handler on the read thread may delete the connection while this waits.
    const auto keptGate = gate;
    const auto wasOpen = keptGate->isOpen();
    std::unique_ptr<ReadThread> ending;

    {
        const juce::ScopedLock stl (stateLock);

        if (readThread != nullptr)
            readThread->signalThreadShouldExit();

        shutdownSocket();
        ending = std::move (readThread);

        if (ending != nullptr)
            ++keptGate->readThreadsEnding;

        const juce::ScopedWriteLock sl (socketLock);
        socket.reset();
    }

    if (ending == nullptr)
        return true;

    // Without the lock: a handler on the read thread that closes the connection for its
    // deletion takes it, and this thread waits for that handler.
    if (whileAwaitingReadThreadForTests)
        whileAwaitingReadThreadForTests (*this);

    ending->stopThread (timeoutMs);
    ending.reset();
    --keptGate->readThreadsEnding;

    // Deleted by a handler on the thread just waited for: nothing of it is touched any more.
    return !wasOpen || keptGate->isOpen();
}

bool FramedConnection::isOnReadThread() const
{
    const auto* reader = dynamic_cast<const ReadThread*> (juce::Thread::getCurrentThread());
    return reader != nullptr && reader->reads (*this);
}

bool FramedConnection::isConnected() const
{
    const juce::ScopedReadLock sl (socketLock);
    return socket != nullptr && socket->isConnected() && reading && !dropped;
}

bool FramedConnection::hasPeerClosed() const
{
    const juce::ScopedReadLock sl (socketLock);
    return socket == nullptr || hasPeerEndedItsStream (*socket);
}

bool FramedConnection::hasPeerClosed (const juce::StreamingSocket& socketToCheck)
{
#if JUCE_WINDOWS
    return !socketToCheck.isConnected();
#else
    char byte = 0;
    const auto got = ::recv (socketToCheck.getRawSocketHandle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
#endif
}

bool FramedConnection::hasPeerEndedItsStream (const juce::StreamingSocket& socketToCheck)
{
#if defined(POLLRDHUP)
    const auto handle = socketToCheck.getRawSocketHandle();

    if (handle < 0)
        return true;

    // The end of the peer's stream, or its reset, shows here even while data it sent before
    // is still unread; a peek would see only that data. A peer that floods and goes leaves
    // such a backlog, and working it off may take long.
    pollfd entry{ handle, POLLRDHUP, 0 };

    if (::poll (&entry, 1, 0) < 0)
        return errno != EINTR && errno != EAGAIN;

    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return hasPeerClosed (socketToCheck);
#endif
}

juce::StreamingSocket* FramedConnection::getSocket() const noexcept
{
    return socket.get();
}

void FramedConnection::shutdownSocket()
{
    const juce::ScopedReadLock sl (socketLock);

    if (socket == nullptr)
        return;

    const auto handle = socket->getRawSocketHandle();

    if (handle >= 0)
        ::shutdown (handle, 2); // SHUT_RDWR / SD_BOTH: wakes the reader and any blocked writer
}

void FramedConnection::dropConnection()
{
    dropped = true;
    shutdownSocket();
}

bool FramedConnection::dropAndAwaitReadThread()
{
    dropConnection();
    auto* thread = juce::Thread::getCurrentThread();

    while (isReadThreadRunning())
    {
        if (thread->threadShouldExit())
            return false;

        thread->wait (readThreadPollMs);
    }

    return true;
}

bool FramedConnection::isReadThreadRunning()
{
    const juce::ScopedLock stl (stateLock);
    return (readThread != nullptr && readThread->isThreadRunning()) || gate->readThreadsEnding > 0;
}

//==============================================================================
bool FramedConnection::sendMessage (const juce::MemoryBlock& message)
{
    juce::uint8 header[headerSize];
    const auto size = (juce::uint32) message.getSize();

    for (int i = 0; i < 4; ++i)
    {
        header[i] = (juce::uint8) (magic >> (8 * i));
        header[4 + i] = (juce::uint8) (size >> (8 * i));
    }

    const juce::ScopedReadLock sl (socketLock);

    if (socket == nullptr || !socket->isConnected() || !reading)
        return false;

    const juce::ScopedLock wl (writeLock);

    if (writeAll (header, headerSize) && writeAll (message.getData(), (int) message.getSize()))
        return true;

    shutdownSocket();
    return false;
}

bool FramedConnection::writeAll (const void* data, int numBytes)
{
    auto* p = static_cast<const char*> (data);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) sendStallLimitMs;

    while (numBytes > 0)
    {
#if JUCE_WINDOWS
        const auto written = socket->write (p, numBytes);
#else
        const auto written = (int) ::send (socket->getRawSocketHandle(), p, (size_t) numBytes, sendFlags);
#endif

        if (written > 0)
        {
            p += written;
            numBytes -= written;
            continue;
        }

        const bool retry = written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);

        if (!retry || juce::Time::getMillisecondCounter() >= deadline)
            return false;
    }

    return true;
}

//==============================================================================
void FramedConnection::runReadThread()
{
    auto* thread = juce::Thread::getCurrentThread();

    // Kept by this thread: a callback may delete the connection, after which the thread
    // touches nothing of it and ends.
    const auto keptGate = gate;

    while (!thread->threadShouldExit())
    {
        int ready = -1;

        {
            const juce::ScopedReadLock sl (socketLock);

            if (socket != nullptr)
                ready = socket->waitUntilReady (true, 100);
        }

        if (ready == 0)
            continue;

        const auto gotMessage = ready > 0 && readNextMessage();

        if (!keptGate->isOpen())
            return;

        if (!gotMessage)
        {
            // Not connected any more by the time anyone hears of the loss.
            reading = false;

            if (!thread->threadShouldExit())
                reportLost();

            if (!keptGate->isOpen())
                return;

            break;
        }
    }

    reading = false;
}

int FramedConnection::readFromSocket (void* dest, int numBytes)
{
    if (juce::Thread::currentThreadShouldExit())
        return -1;

    const juce::ScopedReadLock sl (socketLock);
    return socket != nullptr ? socket->read (dest, juce::jmin (numBytes, 65536), true) : -1;
}

namespace
{
    bool readExactly (const FramedConnection::ReadFunction& read, void* dest, int numBytes)
    {
        auto* p = static_cast<char*> (dest);

        while (numBytes > 0)
        {
            const auto got = read (p, numBytes);

            if (got <= 0)
                return false;

            p += got;
            numBytes -= juce::jmin (got, numBytes);
        }

        return true;
    }
} // namespace

bool FramedConnection::readFrame (const ReadFunction& read, juce::uint32 expectedMagic, juce::MemoryBlock& message)
{
    juce::uint8 header[headerSize];
    message.reset();

    if (!readExactly (read, header, headerSize))
        return false;

    // Everything is decided from the header before any of the body is read.
    if (juce::ByteOrder::littleEndianInt (header) != expectedMagic)
        return false;

    const auto size = juce::ByteOrder::littleEndianInt (header + 4);

    if (size > (juce::uint32) maxMessageSize)
        return false;

    if (size == 0)
        return true;

    message.setSize ((size_t) size, false);
    return readExactly (read, message.getData(), (int) size);
}

bool FramedConnection::readNextMessage()
{
    juce::MemoryBlock message;

    if (!readFrame ([this] (void* dest, int numBytes)
                    { return readFromSocket (dest, numBytes); },
                    magic, message))
        return false;

    readAnyMessage = true;

    if (!message.isEmpty())
        deliver (std::move (message));

    return true;
}

void FramedConnection::deliver (juce::MemoryBlock message)
{
    if (!useMessageThread)
    {
        gate->ifSafe ([&] (FramedConnection& c)
                      { c.messageReceived (message); });
        return;
    }

    const auto cost = (juce::int64) message.getSize() + perMessageCost;
    gate->countPosted (cost);

    const auto posted = juce::MessageManager::callAsync ([g = gate, m = std::move (message), cost]
                                                         {
                                                             g->ifSafe ([&] (FramedConnection& c) { c.messageReceived (m); });
                                                             g->countTaken (cost); });

    if (!posted)
    {
        // No message loop to take it: nothing is waiting to be delivered.
        gate->countTaken (cost);
        return;
    }

    // A peer that sends faster than the message thread takes its messages waits here.
    if (gate->isOverBound())
        waitUntilPostedMessagesAreTaken();
}

void FramedConnection::waitUntilPostedMessagesAreTaken()
{
    while (!juce::Thread::currentThreadShouldExit() && !postedDeliveries().waitUntilAllTaken (50))
    {
    }
}

void FramedConnection::reportMade()
{
    if (reportedConnected.exchange (true))
        return;

    connectionStarted();
    callEvent ([] (FramedConnection& c)
               { c.connectionMade(); });
}

void FramedConnection::reportLost()
{
    if (!reportedConnected.exchange (false))
        return;

    connectionEnded();
    callEvent ([] (FramedConnection& c)
               { c.connectionLost(); });
}

void FramedConnection::callEvent (void (*event) (FramedConnection&))
{
    if (!useMessageThread)
    {
        // Kept here: the callback may delete the connection, and with it its own reference.
        const auto keptGate = gate;
        keptGate->ifSafe (event);
        return;
    }

    juce::MessageManager::callAsync ([g = gate, event]
                                     { g->ifSafe (event); });
}

} // namespace ZepIPC
