#include "ZepIPCClient.h"

#include "ZepIPCConnectionServer.h"

#include <optional>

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

Client::Client (bool callbacksOnMessageThread, juce::File portFileToSeek, bool shouldAutoReconnect)
    : FramedConnection (callbacksOnMessageThread),
      portFile (std::move (portFileToSeek))
{
    setAutoReconnect (shouldAutoReconnect);
}

Client::~Client()
{
    shutdownEndpoint();
}

void Client::shutdownEndpoint()
{
    if (destroying.exchange (true))
        return;

    // No new seeker can start from here on; the running one is stopped before the connection
    // closes, so that it cannot connect again behind our back. Both waits may last as long as
    // a callback of the connection runs: the seeker may be waiting for the read thread.
    takeSeeker();
    closeForDestruction();
    takeSeeker();
}

void Client::takeSeeker()
{
    std::unique_ptr<ThreadedTask> seeker;

    {
        const juce::ScopedLock sl (seekerLock);
        seeker = std::move (portSeeker);
        seeking = false;
    }

    seeker.reset();
}

void Client::setAutoReconnect (bool shouldAutoReconnect)
{
    autoReconnect = shouldAutoReconnect;

    if (!shouldAutoReconnect && seeking)
        stopSeeker();
}

void Client::stopSeeker()
{
    {
        const juce::ScopedLock sl (seekerLock);

        // From a callback of the connection it can only ask: the seeker may be waiting for the
        // very thread that runs the callback. The next seeker or the destructor waits for it.
        if (isOnSeekerThread() || isOnReadThread())
        {
            if (portSeeker != nullptr)
                askToStop (*portSeeker);

            seeking = false;
            return;
        }
    }

    takeSeeker();
}

void Client::askToStop (ThreadedTask& seeker)
{
    seeker.signalThreadShouldExit();
    seeker.notify();
}

bool Client::isOnSeekerThread() const
{
    return portSeeker != nullptr && juce::Thread::getCurrentThreadId() == portSeeker->getThreadId();
}

void Client::startPortSeeker()
{
    startSeeker (0);
}

void Client::startSeeker (int firstWaitMs)
{
    if (destroying)
        return;

    const juce::ScopedLock sl (seekerLock);

    // The seeker itself reports the loss of the connection it is replacing: it seeks on.
    if (isOnSeekerThread())
        return;

    // The new seeker waits for the previous one before anything else, so that the caller,
    // which may be a callback the previous one is waiting for, never waits itself.
    std::shared_ptr<ThreadedTask> previous (std::move (portSeeker));

    if (previous != nullptr)
        askToStop (*previous);

    seeking = true;
    portSeeker = std::make_unique<ThreadedTask> ([this, firstWaitMs, previous = std::move (previous)]() mutable
                                                 {
                                                     previous.reset();
                                                     seekLoop (firstWaitMs); });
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

void Client::seekLoop (int firstWaitMs)
{
    if (firstWaitMs > 0)
        juce::Thread::getCurrentThread()->wait (firstWaitMs);

    if (const auto port = connectToPublishedPort(); port != 0)
        watchConnection (port);
}

int Client::connectToPublishedPort()
{
    auto* thread = juce::Thread::getCurrentThread();

    while (!thread->threadShouldExit())
    {
        const auto contents = readPortFile (portFile);

        if (!contents.readable)
        {
            thread->wait (seekIntervalMs);
            continue;
        }

        if (!contents.parsed)
        {
            // An empty or unparsable file is tried again soon, but never in a hot loop.
            thread->wait (unreadableRetryMs);
            continue;
        }

        leftPeerWaitMs = -1;

        if (isUsablePort (contents.port) && connectToSocket ("127.0.0.1", contents.port, connectTimeoutMs))
        {
            connectedAtMs = juce::Time::getMillisecondCounter();

            if (afterConnectingForTests)
                afterConnectingForTests (*this);

            const juce::ScopedLock sl (seekerLock);

            // A seeker replaced meanwhile leaves `seeking` to its successor.
            if (isOnSeekerThread())
                seeking = false;

            return contents.port;
        }

        thread->wait (seekIntervalMs);
    }

    return 0;
}

void Client::watchConnection (int port)
{
    auto* thread = juce::Thread::getCurrentThread();

    // A loss is left to the thread that reports it, which seeks again once the app has heard
    // of it: this one never waits for the read thread, which may be inside the app's handler.
    while (!thread->threadShouldExit() && isConnected())
    {
        const auto verdict = judgePeer (port);

        if (verdict != PeerVerdict::keep)
        {
            // Set before the drop: the loss it causes is sought for after this wait, whatever
            // auto-reconnect says.
            leftPeerWaitMs = waitBeforeSeekingAgain (verdict == PeerVerdict::silent);
            dropConnection();
            return;
        }

        thread->wait (watchIntervalMs);
    }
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
    if (onConnectionMade)
        onConnectionMade (this);
}

void Client::connectionLost()
{
    if (onConnectionLost)
        onConnectionLost (this);

    // The thread that reports a loss seeks for it, after the app's handler: it replaces any
    // seeker still finishing the connection now lost, or watching it.
    const auto leftPeerWait = leftPeerWaitMs.exchange (-1);

    if (destroying || isConnected())
        return;

    if (leftPeerWait >= 0)
        startSeeker (leftPeerWait);
    else if (autoReconnect)
        startSeeker (waitAfterLoss());
}

void Client::messageReceived (const juce::MemoryBlock& message)
{
    receivedMessage = true;

    if (onMessageReceived)
        onMessageReceived (this, message);
}

} // namespace ZepIPC
