#include "ZepIPCConnectionServer.h"

#include "SaveInProgressFile.h"

#include <iostream>

namespace ZepIPC
{

const juce::Identifier ConnectionServer::PortTreeId ("PortSetting");
const juce::Identifier ConnectionServer::CurrentPortId ("CurrentPort");

std::function<void (ConnectionServer&)> ConnectionServer::beforeBuildingEndpointForTests;

ConnectionServer::ConnectionServer (juce::File portFileToPublish)
    : ConnectionServer (std::move (portFileToPublish), firstPort)
{
}

ConnectionServer::ConnectionServer (juce::File portFileToPublish, int firstPortToTry)
    : juce::Thread ("IPC server"),
      portCounter (firstPortToTry - 1),
      portFile (std::move (portFileToPublish)),
      searchStartPort (firstPortToTry)
{
    FramedConnection::ignoreBrokenPipeSignal();
    selfReference = this;

    if (portFile == juce::File())
        return;

    if (!portFile.exists())
        portFile.create();

    publishPort (-1);

    // The search binds and starts the accept thread, which builds endpoints through virtual
    // functions and a derived class's members and callbacks: it may begin only once the whole
    // object, and whatever owns it, is built. Construction runs on the message thread, so the
    // next turn of the loop comes after it.
    juce::MessageManager::callAsync ([weakServer = selfReference]
                                     {
                                         if (auto* server = weakServer.get())
                                             server->startPortSearch(); });
}

void ConnectionServer::startPortSearch()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The search looks only at its own thread's exit flag: binderTask is stored after the
    // thread has started.
    binderTask = std::make_unique<ThreadedTask> ([this]
                                                 { searchPort(); });
}

ConnectionServer::~ConnectionServer()
{
    masterReference.clear();

    {
        const juce::ScopedLock sl (portFileLock);
        closing = true;

        if (portFile.existsAsFile())
            writePortFile (portFile, -1);
    }

    stopAccepting();

    // The accept thread has ended, so nobody else touches the list any more.
    for (int i = clients.size(); --i >= 0;)
        clients.remove (i, true);
}

bool ConnectionServer::writePortFile (const juce::File& file, int port)
{
    // The swap through a temporary file would replace an empty folder: leave folders alone.
    if (file.isDirectory())
        return false;

    juce::ValueTree tree (PortTreeId);
    tree.setProperty (CurrentPortId, port, nullptr);

    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    juce::MemoryOutputStream text;
    xml->writeTo (text);

    // A hint that clients meet stale after a crash anyway: it needs to be whole when read, not
    // on the disk, so it is never synced, and a slow or stuck disk holds neither the start nor
    // the quit that writes it on the message thread. A user's link in place of the folder is
    // followed, as for the settings beside it.
    return SaveInProgressFile::replace (file, text.getData(), text.getDataSize(), HeldFolder::Links::followed, SaveInProgressFile::Sync::none).wasOk();
}

void ConnectionServer::publishAgain()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (portFile == juce::File() || publishPort (boundPort) || retryingToPublish)
        return;

    // As for the search's own port: clients find the server only through the file.
    retryingToPublish = true;
    juce::Timer::callAfterDelay (publishRetryMs, [weakServer = selfReference]
                                 {
                                     if (auto* server = weakServer.get())
                                     {
                                         server->retryingToPublish = false;
                                         server->publishAgain();
                                     } });
}

bool ConnectionServer::publishPort (int port)
{
    const juce::ScopedLock sl (portFileLock);

    // A port found after the destructor began must not overwrite its -1.
    if (closing || (port >= 0 && juce::Thread::currentThreadShouldExit()))
        return true;

    if (writePortFile (portFile, port))
        return true;

    if (!publishingFailed)
        std::cerr << "IPC port file " << portFile.getFullPathName() << ": cannot be written (full disk, read-only folder?); "
                  << "clients cannot find the server until it is, trying again every " << publishRetryMs << " ms" << std::endl;

    publishingFailed = true;
    return false;
}

void ConnectionServer::searchPort()
{
    auto* thread = juce::Thread::getCurrentThread();

    while (!thread->threadShouldExit())
    {
        if (portCounter >= lastPort)
        {
            // Nothing could be bound: say so, pause, and start over from the first port.
            publishPort (-1);
            thread->wait (searchPauseMs);
            portCounter = searchStartPort - 1;
            continue;
        }

        const int port = ++portCounter;

        if (beginWaitingForSocket (port, "127.0.0.1"))
        {
            // Clients find the server only through the file: keep trying until the disk or
            // the folder takes it.
            while (!publishPort (port) && !thread->threadShouldExit())
                thread->wait (publishRetryMs);

            return;
        }
    }
}

bool ConnectionServer::beginWaitingForSocket (int portNumber, const juce::String& bindAddress)
{
    stop();

    auto socket = std::make_unique<juce::StreamingSocket>();

    if (!socket->createListener (portNumber, bindAddress))
        return false;

    listener = std::move (socket);
    boundPort = listener->getBoundPort();
    startThread();
    return true;
}

void ConnectionServer::stop()
{
    signalThreadShouldExit();

    if (listener != nullptr)
        listener->close();

    // Without a time limit: the accept thread may be inside the owner's onConnectionMade, and
    // JUCE kills a thread that outlasts a limit, which ends the process.
    stopThread (-1);
    listener.reset();
    boundPort = -1;
}

void ConnectionServer::stopAccepting()
{
    binderTask.reset();
    stop();
}

int ConnectionServer::getNumOpenConnections() const
{
    const juce::ScopedLock sl (clients.getLock());
    int open = 0;

    for (auto* client : clients)
        if (client->isConnected())
            ++open;

    return open;
}

std::optional<juce::uint64> ConnectionServer::makeRoomForNewConnection()
{
    const juce::ScopedLock sl (clients.getLock());
    Client* oldestUnidentified = nullptr;
    Client* oldestHoldingAPlace = nullptr;
    int open = 0;

    // Peers that have gone count as gone, even when their read thread has not noticed yet or
    // is still working off what they sent before going: none of them may keep a live
    // newcomer out.
    for (auto* client : clients)
    {
        if (!client->isConnected() || client->hasPeerClosed())
            continue;

        ++open;

        if (client->hasIdentifiedItself())
            continue;

        if (oldestUnidentified == nullptr)
            oldestUnidentified = client;

        if (oldestHoldingAPlace == nullptr && client->holdsOwnersPlace())
            oldestHoldingAPlace = client;
    }

    if (open < maxOpenConnections)
        return 0;

    // Closing one that holds a place frees that place for the newcomer too.
    auto* toClose = oldestHoldingAPlace != nullptr ? oldestHoldingAPlace : oldestUnidentified;

    if (toClose == nullptr)
        return std::nullopt;

    // Marked first: an owner that finds it closed also finds for whom.
    toClose->admissionClosedFor = ++lastAdmissionAtTheCap;
    toClose->dropConnection();
    return lastAdmissionAtTheCap;
}

void ConnectionServer::run()
{
    while (!threadShouldExit() && listener != nullptr)
    {
        std::unique_ptr<juce::StreamingSocket> socket (listener->waitForNextConnection());

        if (threadShouldExit())
            break;

        if (socket == nullptr)
        {
            // accept failed (for instance out of file handles): do not spin on it.
            wait (10);
            continue;
        }

        // A peer that has gone before it was accepted gets no endpoint: building one costs two
        // threads, and a burst of such peers would keep the next live one waiting behind them.
        if (FramedConnection::hasPeerClosed (*socket))
            continue; // the socket closes as it goes out of scope

        const auto admissionAtTheCap = makeRoomForNewConnection();

        if (!admissionAtTheCap.has_value())
            continue;

        if (beforeBuildingEndpointForTests)
            beforeBuildingEndpointForTests (*this);

        if (auto* connection = createConnectionObject())
        {
            // Before the socket is attached, which reports the connection to the owner.
            connection->admissionAtTheCap = *admissionAtTheCap;
            connection->initialiseWithSocket (std::move (socket));
        }
    }
}

Client* ConnectionServer::createConnectionObject()
{
    auto* endpoint = createNewClient();

    clients.add (endpoint);

    endpoint->onConnectionMade = [this] (Client* c)
    {
        if (onConnectionMade)
            onConnectionMade (c);
    };

    endpoint->onConnectionLost = [weakServer = selfReference] (Client* c)
    {
        juce::MessageManager::callAsync ([weakServer, c]
                                         {
                                             if (auto* server = weakServer.get())
                                                 server->handleConnectionLost (c); });
    };

    endpoint->onMessageReceived = [this] (Client* c, const juce::MemoryBlock& message)
    {
        if (!onMessageReceived)
            return;

        juce::MemoryBlock copy (message);
        onMessageReceived (c, copy);
    };

    return endpoint;
}

Client* ConnectionServer::createNewClient()
{
    return new Client (false, {}, false);
}

void ConnectionServer::handleConnectionLost (Client* endpoint)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto index = clients.indexOf (endpoint);

    // An endpoint that is no longer listed has already been deleted: nothing of it is left to
    // report, and handing its address on would hand on a dangling pointer.
    if (index < 0)
        return;

    if (onConnectionLost)
        onConnectionLost (endpoint, index);

    std::unique_ptr<Client> removed;

    {
        const juce::ScopedLock sl (clients.getLock());
        const auto current = clients.indexOf (endpoint);

        if (current < 0)
            return;

        removed.reset (clients.removeAndReturn (current));
        clients.minimiseStorageOverheads();
    }
}

} // namespace ZepIPC
