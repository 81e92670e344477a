#include "ZepIPCClient.h"

#include "ZepIPCConnectionServer.h"

#include <optional>
#include <utility>

#if !JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ZepIPC
{

std::function<void (const Client&)> Client::whileJudgingWhetherGoneForTests;
std::function<void (Client&)> Client::afterConnectingForTests;
std::function<void (Client&)> Client::beforeConnectingForTests;

// The one owner of the connection's life: every thread of the client asks it, under its lock,
// what follows a loss, a disconnect or a request to seek, rather than judging from the
// connection's state and flags at its own moment. Shared with the client's threads, so that
// one coming back from an app's callback that deleted the client still learns that it has
// nothing more to do.
struct Client::Life
{
    /** Any thread, without the lock: asked for every message delivered. */
    bool isEnding() const { return state == LifeState::ending; }

    juce::CriticalSection lock;
    // Written only under the lock, where every decision is taken.
    std::atomic<LifeState> state{ LifeState::lost };
    // The wait before seeking again after the loss of a peer the watcher left, or -1.
    int leftPeerWaitMs = -1;
    // While seeking: the millisecond counter before which the seeker does not look yet.
    juce::uint32 seekFromMs = 0;
};

Client::Client (bool callbacksOnMessageThread, juce::File portFileToSeek, bool shouldAutoReconnect)
    : FramedConnection (callbacksOnMessageThread),
      portFile (std::move (portFileToSeek)),
      life (std::make_shared<Life>())
{
    setAutoReconnect (shouldAutoReconnect);
}

Client::~Client()
{
    shutdownEndpoint();
}

void Client::shutdownEndpoint()
{
    std::unique_ptr<ThreadedTask> seeker;
    bool onSeekerThread = false;

    {
        const juce::ScopedLock sl (life->lock);

        if (life->state == LifeState::ending)
            return;

        // Nothing is sought from here on; the seeker is stopped before the connection closes,
        // so that it cannot connect again behind our back.
        setState (LifeState::ending);
        onSeekerThread = isOnSeekerThread();
        seeker = std::move (portSeeker);

        if (seeker != nullptr)
            askToStop (*seeker);
    }

    // Deleting the client from a callback on one of its own threads: that thread cannot wait
    // for itself. Post the deletion to the message thread instead (see the header).
    jassert (!onSeekerThread && !isOnReadThread());

    if (onSeekerThread)
        letEndAlone (std::move (seeker));
    else
        seeker.reset(); // may wait as long as a callback runs on it, without a time limit

    closeForDestruction();
}

void Client::setState (LifeState newState)
{
    life->state = newState;
    seeking = newState == LifeState::seeking;
}

void Client::setAutoReconnect (bool shouldAutoReconnect)
{
    autoReconnect = shouldAutoReconnect;

    if (shouldAutoReconnect)
        return;

    const juce::ScopedLock sl (life->lock);

    if (life->state != LifeState::seeking)
        return;

    // Waits for nothing: the seeker connects only while the life says seeking, which it asks
    // under this lock.
    setState (isConnected() ? LifeState::connected : LifeState::lost);
    wakeSeeker();
}

void Client::askToStop (ThreadedTask& seeker)
{
    seeker.signalThreadShouldExit();
    seeker.notify();
}

void Client::wakeSeeker()
{
    if (portSeeker != nullptr)
        portSeeker->notify();
}

bool Client::isOnSeekerThread() const
{
    return portSeeker != nullptr && juce::Thread::getCurrentThreadId() == portSeeker->getThreadId();
}

void Client::startPortSeeker()
{
    const juce::ScopedLock sl (life->lock);
    beginSeeking (0);
}

void Client::beginSeeking (int firstWaitMs)
{
    if (life->state == LifeState::ending)
        return;

    setState (LifeState::seeking);
    life->leftPeerWaitMs = -1;
    life->seekFromMs = juce::Time::getMillisecondCounter() + (juce::uint32) firstWaitMs;

    // One seeker for the client's whole life: a request only records what is wanted and wakes
    // it, so that no caller, whichever thread it runs on, ever waits for it here.
    if (portSeeker == nullptr)
        portSeeker = std::make_unique<ThreadedTask> ([this]
                                                     { runSeeker(); });
    else
        wakeSeeker();
}

void Client::connectionStarted()
{
    const juce::ScopedLock sl (life->lock);

    // The seeker marks the life connected as it decides to keep a connection; an endpoint that
    // a server accepted starts out lost.
    if (life->state == LifeState::lost)
        setState (LifeState::connected);

    connectedAtMs = juce::Time::getMillisecondCounter();
}

void Client::connectionEnded()
{
    const juce::ScopedLock sl (life->lock);

    if (life->state == LifeState::connected)
        setState (LifeState::lost);
}

int Client::waitBeforeSeekingAgain (bool quickLoss)
{
    if (!quickLoss)
    {
        quickLossesInARow = 0;
        return seekIntervalMs;
    }

    const auto losses = juce::jmin (quickLossesInARow.load() + 1, maxSeekBackoffSteps + 1);
    quickLossesInARow = losses;
    return seekIntervalMs << (losses - 1);
}

int Client::waitAfterLoss()
{
    const auto upForMs = juce::Time::getMillisecondCounter() - connectedAtMs.load();
    return waitBeforeSeekingAgain (upForMs < (juce::uint32) quickLossMs);
}

namespace
{
    bool isUsablePort (int port)
    {
        return port >= 2 && port <= 65535;
    }

    /** The text of a regular file of at most maxBytes, or nothing. Anything else is never
        opened for reading, waited on or loaded whole: opening a FIFO waits for a writer,
        reading a device may never end, and a huge file would be taken into memory. */
    std::optional<juce::String> readSmallRegularFile (const juce::File& file, int maxBytes)
    {
        if (file == juce::File())
            return {};

#if JUCE_WINDOWS
        if (!file.existsAsFile() || file.getSize() > maxBytes)
            return {};

        return file.loadFileAsString();
#else
        const auto* path = file.getFullPathName().toRawUTF8();
        struct stat info
        {
        };

        if (::stat (path, &info) != 0 || !S_ISREG (info.st_mode) || info.st_size > maxBytes)
            return {};

        const auto handle = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (handle < 0)
            return {};

        // Looked at again once open: something else may have taken the path in between.
        juce::HeapBlock<char> bytes ((size_t) maxBytes + 1);
        ssize_t total = -1;

        if (::fstat (handle, &info) == 0 && S_ISREG (info.st_mode))
        {
            total = 0;

            while (total <= maxBytes)
            {
                const auto got = ::read (handle, bytes + total, (size_t) (maxBytes + 1 - total));

                if (got > 0)
                    total += got;
                else if (got == 0)
                    break;
                else if (errno != EINTR)
                {
                    total = -1;
                    break;
                }
            }
        }

        ::close (handle);

        if (total < 0 || total > maxBytes)
            return {};

        // As a file is loaded as text: a byte-order mark is taken into account.
        juce::MemoryInputStream text (bytes, (size_t) total, false);
        return text.readEntireStreamAsString();
#endif
    }
} // namespace

Client::PortFileContents Client::readPortFile (const juce::File& file)
{
    PortFileContents contents;
    const auto text = readSmallRegularFile (file, maxPortFileBytes);

    if (!text.has_value())
        return contents;

    contents.readable = true;
    const auto xml = juce::parseXML (*text);

    if (xml == nullptr)
        return contents;

    contents.parsed = true;
    contents.port = xml->getIntAttribute (ConnectionServer::CurrentPortId.toString(), 0);
    return contents;
}

void Client::runSeeker()
{
    // Kept by this thread: a callback of the connection it makes may delete the client.
    const auto keptLife = life;
    auto* thread = juce::Thread::getCurrentThread();

    while (!thread->threadShouldExit())
    {
        const auto state = keptLife->state.load();

        if (state == LifeState::seeking)
        {
            if (!seekOnce (*keptLife))
                return;
        }
        else if (state == LifeState::connected && isConnected())
        {
            if (!watchOnce())
                thread->wait (watchIntervalMs);
        }
        else if (state != LifeState::ending)
        {
            thread->wait (-1); // nothing to do until a request wakes it
        }
    }
}

bool Client::seekOnce (Life& keptLife)
{
    auto* thread = juce::Thread::getCurrentThread();
    int waitMs = 0;

    {
        const juce::ScopedLock sl (keptLife.lock);

        if (keptLife.state != LifeState::seeking)
            return true;

        waitMs = (int) (keptLife.seekFromMs - juce::Time::getMillisecondCounter());
    }

    if (waitMs > 0)
    {
        thread->wait (waitMs);
        return true;
    }

    const auto contents = readPortFile (portFile);

    if (!contents.readable || !isUsablePort (contents.port))
    {
        // An empty or unparsable file is tried again soon, but never in a hot loop.
        thread->wait (contents.readable && !contents.parsed ? unreadableRetryMs : seekIntervalMs);
        return true;
    }

    {
        const juce::ScopedLock sl (keptLife.lock);

        // A seeker asked to stop leaves the connection that is up alone.
        if (keptLife.state != LifeState::seeking)
            return true;

        dropConnection();
    }

    // The connection this one replaces ends first; its read thread is waited for only while
    // nobody asks this thread to stop: a handler on it may be waiting for a thread that does.
    if (!dropAndAwaitReadThread())
        return true;

    // Reports a loss that nobody has reported yet, and its handler may delete the client.
    disconnect();

    if (keptLife.isEnding())
        return false;

    if (keptLife.state != LifeState::seeking)
        return true;

    auto newSocket = std::make_unique<juce::StreamingSocket>();

    if (!newSocket->connect ("127.0.0.1", contents.port, connectTimeoutMs))
    {
        thread->wait (seekIntervalMs);
        return true;
    }

    if (beforeConnectingForTests)
        beforeConnectingForTests (*this);

    {
        const juce::ScopedLock sl (keptLife.lock);

        // Asked to stop while it connected: the peer sees the connection close before anyone
        // here hears of it.
        if (keptLife.state != LifeState::seeking || thread->threadShouldExit())
            return true;

        setState (LifeState::connected);
        connectedPort = contents.port;
    }

    initialiseWithSocket (std::move (newSocket));

    // Its made handler may have deleted the client: nothing more of it is touched.
    if (keptLife.isEnding())
        return false;

    if (afterConnectingForTests)
        afterConnectingForTests (*this);

    return true;
}

bool Client::watchOnce()
{
    // A loss is left to the thread that reports it, which asks the owner what follows once the
    // app has heard of it: this one never waits for the read thread, which may be inside the
    // app's handler.
    const auto verdict = judgePeer (connectedPort);

    if (verdict == PeerVerdict::keep)
        return false;

    leavePeer (verdict);
    return true;
}

void Client::leavePeer (PeerVerdict verdict)
{
    const juce::ScopedLock sl (life->lock);

    if (life->state != LifeState::connected)
        return;

    // Set before the drop: the loss it causes is sought for after this wait, whatever
    // auto-reconnect says.
    life->leftPeerWaitMs = waitBeforeSeekingAgain (verdict == PeerVerdict::silent);
    dropConnection();
}

Client::PeerVerdict Client::judgePeer (int port) const
{
    const auto connectedForMs = juce::Time::getMillisecondCounter() - connectedAtMs.load();

    if (!hasReadAnyMessage() && connectedForMs >= (juce::uint32) firstMessageTimeoutMs)
        return PeerVerdict::silent;

    // A missing, unreadable or -1 file says nothing about the peer: the server writes -1 only
    // as it goes, and then closes its connections itself.
    const auto contents = readPortFile (portFile);

    if (contents.parsed && isUsablePort (contents.port) && contents.port != port)
        return PeerVerdict::notPublished;

    return PeerVerdict::keep;
}

bool Client::hasGoneOnItsOwn() const
{
    // The state first: the server marks a connection before it closes it, so one found closed
    // here is found marked below, even when it was closed in between.
    const auto gone = !isConnected() || hasPeerClosed();

    if (whileJudgingWhetherGoneForTests)
        whileJudgingWhetherGoneForTests (*this);

    return gone && admissionClosedFor == 0;
}

void Client::connectionMade()
{
    // A seeker that was connecting as the destructor began may still connect: the app, which
    // is deleting the client, hears of nothing on it.
    if (onConnectionMade && !life->isEnding())
        onConnectionMade (this);
}

void Client::connectionLost()
{
    // Kept here: the app's handler may delete the client.
    const auto keptLife = life;

    if (onConnectionLost)
        onConnectionLost (this);

    const juce::ScopedLock sl (keptLife->lock);

    // Only a loss that nothing has followed yet starts a seeker: not while one runs (the app
    // may have asked for it in its handler), not once connected again, never while ending.
    if (keptLife->state != LifeState::lost)
        return;

    const auto leftPeerWait = std::exchange (keptLife->leftPeerWaitMs, -1);

    if (leftPeerWait >= 0)
        beginSeeking (leftPeerWait);
    else if (autoReconnect)
        beginSeeking (waitAfterLoss());
}

void Client::messageReceived (const juce::MemoryBlock& message)
{
    receivedMessage = true;

    if (onMessageReceived && !life->isEnding())
        onMessageReceived (this, message);
}

} // namespace ZepIPC
