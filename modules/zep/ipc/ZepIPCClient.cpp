#include "ZepIPCClient.h"

#include "ZepIPCConnectionServer.h"

namespace ZepIPC
{

std::function<void (const Client&)> Client::whileJudgingWhetherGoneForTests;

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
    // closes, so that it cannot connect again behind our back.
    takeSeeker (seekerStopTimeoutMs);
    closeForDestruction();
    takeSeeker (ThreadedTask::stopTimeoutMs);
}

void Client::takeSeeker (int timeoutMs)
{
    std::unique_ptr<ThreadedTask> seeker;

    {
        const juce::ScopedLock sl (seekerLock);
        seeker = std::move (portSeeker);
    }

    if (seeker != nullptr)
        seeker->stopThread (timeoutMs);

    seeking = false;
}

void Client::setAutoReconnect (bool shouldAutoReconnect)
{
    autoReconnect = shouldAutoReconnect;

    if (!shouldAutoReconnect && seeking)
        stopSeeker (ThreadedTask::stopTimeoutMs);
}

void Client::stopSeeker (int timeoutMs)
{
    {
        const juce::ScopedLock sl (seekerLock);

        // Called from the seeker's own thread (a callback of its connection), it can only ask.
        if (isOnSeekerThread())
        {
            portSeeker->signalThreadShouldExit();
            seeking = false;
            return;
        }
    }

    takeSeeker (timeoutMs);
}

bool Client::isOnSeekerThread() const
{
    return portSeeker != nullptr && juce::Thread::getCurrentThreadId() == portSeeker->getThreadId();
}

void Client::startPortSeeker()
{
    if (destroying)
        return;

    std::unique_ptr<ThreadedTask> previous;

    {
        const juce::ScopedLock sl (seekerLock);

        if (isOnSeekerThread())
            return;

        previous = std::move (portSeeker);
    }

    previous.reset();
    seeking = true;

    const juce::ScopedLock sl (seekerLock);
    portSeeker = std::make_unique<ThreadedTask> ([this]
                                                 { seekLoop(); });
}

int Client::readPortFile (const juce::File& file, bool& parsed)
{
    parsed = false;
    auto xml = juce::parseXML (file);

    if (xml == nullptr)
        return 0;

    parsed = true;
    return xml->getIntAttribute (ConnectionServer::CurrentPortId.toString(), 0);
}

void Client::seekLoop()
{
    seeking = true;
    auto* thread = juce::Thread::getCurrentThread();

    while (!thread->threadShouldExit() && seeking)
    {
        if (portFile == juce::File() || !portFile.existsAsFile())
        {
            thread->wait (seekIntervalMs);
            continue;
        }

        bool parsed = false;
        const auto port = readPortFile (portFile, parsed);

        if (!parsed)
        {
            // An empty or unreadable file is tried again soon, but never in a hot loop.
            thread->wait (unreadableRetryMs);
            continue;
        }

        if (port >= 2 && port <= 65535 && connectToSocket ("127.0.0.1", port, connectTimeoutMs))
        {
            thread->signalThreadShouldExit();
            seeking = false;
            return;
        }

        thread->wait (seekIntervalMs);
    }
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

    if (autoReconnect && !destroying && !seeking && !isConnected())
        startPortSeeker();
}

void Client::messageReceived (const juce::MemoryBlock& message)
{
    receivedMessage = true;

    if (onMessageReceived)
        onMessageReceived (this, message);
}

} // namespace ZepIPC
