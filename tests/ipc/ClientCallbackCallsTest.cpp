// What a client app may do from inside its own callbacks: close the connection, seek again, turn
// reconnection off or delete the client, with the callbacks on the message thread or on the
// connection's own threads. Every case runs in a child process of its own, so that a hang (a
// thread waiting for itself), an abort or a report of the address sanitizer fails only it.

#include "RawPeer.h"
#include "TestSupport.h"
#include "UniqueTempFolder.h"
#include "ZepIPCConnectionServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace
{
using ZepIPC::Client;
using ipctest::portFileText;
using ipctest::UniqueTempFolder;

// A server that greets every connection at once, as the hub does, and keeps the endpoint of the
// last one so that a test can drop it from the server's side.
struct LastConnectionGreetingServer : public ZepIPC::ConnectionServer
{
    explicit LastConnectionGreetingServer (juce::File f) : ConnectionServer (std::move (f))
    {
        onConnectionMade = [this] (Client* c)
        {
            lastMade = c;
            c->sendMessage (juce::MemoryBlock ("hello", 5));
        };
    }

    ~LastConnectionGreetingServer() override { stopAccepting(); }

    std::atomic<Client*> lastMade { nullptr };
};

/** Threads of this process, as the system counts them. */
int countThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

bool waitFor (std::function<bool()> condition, int timeoutMs = 8000)
{
    return quorvanetest::runMessageLoopUntil (std::move (condition), timeoutMs);
}

/** Runs the case in a child process that a hang cannot keep: empty when all went well. */
template <typename Fn>
void expectInChildProcess (Fn&& runCase)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            std::thread ([]
                         {
                             std::this_thread::sleep_for (std::chrono::seconds (60));
                             std::fprintf (stderr, "hung\n");
                             std::_Exit (3); })
                .detach();

            const juce::String fault = runCase();
            std::fprintf (stderr, "%s\n", fault.toRawUTF8());
            std::_Exit (fault.isEmpty() && ! ::testing::Test::HasFailure() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0),
        "");
}

enum class Event
{
    made,
    message,
    lost
};

enum class Call
{
    disconnect,
    seek,
    stopReconnecting,
    destroy
};

struct CallCase
{
    const char* name;
    Event event;
    Call call;
};

const CallCase callCases[] = {
    { "disconnect in onConnectionMade", Event::made, Call::disconnect },
    { "disconnect in onMessageReceived", Event::message, Call::disconnect },
    { "disconnect in onConnectionLost", Event::lost, Call::disconnect },
    { "startPortSeeker in onConnectionMade", Event::made, Call::seek },
    { "startPortSeeker in onMessageReceived", Event::message, Call::seek },
    { "startPortSeeker in onConnectionLost", Event::lost, Call::seek },
    { "setAutoReconnect false in onConnectionMade", Event::made, Call::stopReconnecting },
    { "setAutoReconnect false in onMessageReceived", Event::message, Call::stopReconnecting },
    { "setAutoReconnect false in onConnectionLost", Event::lost, Call::stopReconnecting },
    { "delete in onConnectionMade", Event::made, Call::destroy },
    { "delete in onMessageReceived", Event::message, Call::destroy },
    { "delete in onConnectionLost", Event::lost, Call::destroy },
};

// A client app with auto-reconnect on, connected to a greeting server that the port file names,
// which makes one call from inside one of its callbacks, the first time that callback runs.
struct CallFromCallback
{
    CallFromCallback (const juce::File& portFile, const CallCase& theCase, bool onMessageThread)
        : server (portFile), callCase (theCase),
          client (new Client (onMessageThread, portFile, true))
    {
        client->onConnectionMade = [this] (Client* c)
        {
            ++made;
            callOnce (Event::made, c);
        };
        client->onMessageReceived = [this] (Client* c, const juce::MemoryBlock&)
        {
            ++messages;
            callOnce (Event::message, c);
        };
        client->onConnectionLost = [this] (Client* c)
        {
            ++lost;
            callOnce (Event::lost, c);
        };
    }

    ~CallFromCallback()
    {
        if (! deleted)
            delete client;
    }

    void callOnce (Event event, Client* c)
    {
        if (event != callCase.event || called.exchange (true))
            return;

        switch (callCase.call)
        {
            case Call::disconnect:
                c->disconnect();
                break;
            case Call::seek:
                c->startPortSeeker();
                juce::Thread::sleep (50); // the app's own work after asking
                break;
            case Call::stopReconnecting:
                c->setAutoReconnect (false);
                break;
            case Call::destroy:
                delete c;
                deleted = true;
                // The app's own work after the deletion: the client's thread that runs this
                // handler is still running, handed to another thread to wait for it.
                juce::Thread::sleep (50);
                break;
        }
    }

    juce::String state() const
    {
        return "made " + juce::String (made.load()) + ", lost " + juce::String (lost.load()) + ", open on the server "
               + juce::String (server.getNumOpenConnections());
    }

    /** Empty when the client ends as the call says it should. */
    juce::String run()
    {
        // Counted once the server listens and its port search has ended.
        if (! waitFor ([this] { return server.getBoundPort() > 0; }))
            return "the server never listened";

        quorvanetest::runMessageLoopFor (200);
        threadsBefore = countThreads();
        client->startPortSeeker();

        if (! waitFor ([this] { return deleted || (made >= 1 && messages >= 1); }))
            return "never connected: " + state();

        if (callCase.event == Event::lost && ! deleted)
            server.lastMade.load()->dropConnection();

        if (callCase.call == Call::destroy)
            return checkDeleted();

        struct Expected
        {
            int made, lost;
            bool connected;
        };

        const auto lossFirst = callCase.event == Event::lost;
        const auto expected = [&]() -> Expected
        {
            if (callCase.call == Call::stopReconnecting)
                return { 1, lossFirst ? 1 : 0, ! lossFirst };

            return { 2, 1, true };
        }();

        const auto reached = [&]
        {
            return made == expected.made && lost == expected.lost && client->isConnected() == expected.connected
                   && server.getNumOpenConnections() == (expected.connected ? 1 : 0) && ! client->isSeeking();
        };

        if (! waitFor (reached))
            return "never settled: " + state();

        // No second seeker, no second loss: it stays so past the next look at the connection.
        quorvanetest::runMessageLoopFor (Client::watchIntervalMs + 4 * Client::seekIntervalMs);
        return reached() ? juce::String() : "did not stay settled: " + state();
    }

    juce::String checkDeleted()
    {
        if (! waitFor ([this] { return deleted.load(); }))
            return "never deleted: " + state();

        const auto madeThen = made.load(), lostThen = lost.load();

        // Whatever the client ran on ends; the server's end sees the peer go.
        if (! waitFor ([this] { return server.getNumOpenConnections() == 0 && countThreads() <= threadsBefore; }, 15000))
            return "threads left: " + juce::String (countThreads() - threadsBefore) + ", " + state();

        quorvanetest::runMessageLoopFor (300);
        return made == madeThen && lost == lostThen ? juce::String() : "called after deletion: " + state();
    }

    LastConnectionGreetingServer server;
    const CallCase callCase;
    int threadsBefore = 0;
    Client* client;
    std::atomic<bool> called { false }, deleted { false };
    std::atomic<int> made { 0 }, messages { 0 }, lost { 0 };
};

class ClientCallbackCallsTest : public ::testing::Test
{
protected:
    UniqueTempFolder temp;
    juce::File portFile = temp.getFolder().getChildFile ("ipcserver");

    void runEveryCase (bool onMessageThread)
    {
        for (auto& c : callCases)
        {
            SCOPED_TRACE (c.name);
            expectInChildProcess ([&] { return CallFromCallback (portFile, c, onMessageThread).run(); });
        }
    }
};

} // namespace

TEST_F (ClientCallbackCallsTest, EveryCallFromACallbackOnTheConnectionsThreadsDoesWhatItSays)
{
    runEveryCase (false);
}

TEST_F (ClientCallbackCallsTest, EveryCallFromACallbackOnTheMessageThreadDoesWhatItSays)
{
    runEveryCase (true);
}

// Closed from inside a callback while the server restarts on another port: the client follows
// the port the file now names.
TEST_F (ClientCallbackCallsTest, ADisconnectInACallbackReconnectsToTheServersNewPort)
{
    for (const auto onMessageThread : { false, true })
    {
        SCOPED_TRACE (onMessageThread ? "callbacks on the message thread" : "callbacks on the connection's threads");

        expectInChildProcess ([&]() -> juce::String
                              {
                                  auto first = std::make_unique<LastConnectionGreetingServer> (portFile);
                                  std::atomic<int> made { 0 }, lost { 0 };
                                  Client client (onMessageThread, portFile, true);
                                  client.onConnectionMade = [&] (Client*) { ++made; };
                                  client.onConnectionLost = [&] (Client*) { ++lost; };
                                  client.onMessageReceived = [&] (Client* c, const juce::MemoryBlock&)
                                  {
                                      if (made == 1)
                                      {
                                          // The server is going: the file says so before it closes.
                                          (void) portFile.replaceWithText (portFileText (-1));
                                          c->disconnect();
                                      }
                                  };

                                  client.startPortSeeker();

                                  if (! waitFor ([&] { return lost == 1; }))
                                      return "never lost";

                                  first.reset();
                                  LastConnectionGreetingServer second (portFile);

                                  if (! waitFor ([&] { return made == 2 && second.getNumOpenConnections() == 1; }))
                                      return "made " + juce::String (made.load()) + ", lost " + juce::String (lost.load())
                                             + ", seeking " + juce::String ((int) client.isSeeking());

                                  return lost == 1 ? juce::String() : "lost " + juce::String (lost.load());
                              });
    }
}

// A handler on the connection's threads may wait for the message thread with a
// MessageManagerLock given its own thread; the message thread deleting the client or turning
// reconnection off meanwhile makes that lock give up instead of waiting for ever.
TEST_F (ClientCallbackCallsTest, AHandlerWaitingForTheMessageThreadLetsItDeleteTheClientOrStopReconnecting)
{
    enum class Then
    {
        deletes,
        stopsReconnecting
    };

    struct Case
    {
        const char* name;
        Event event;
        Then then;
    };

    const Case cases[] = {
        { "onConnectionMade, the client is deleted", Event::made, Then::deletes },
        { "onConnectionMade, reconnection turned off", Event::made, Then::stopsReconnecting },
        { "onMessageReceived, the client is deleted", Event::message, Then::deletes },
        { "onMessageReceived, reconnection turned off", Event::message, Then::stopsReconnecting },
        { "onConnectionLost, the client is deleted", Event::lost, Then::deletes },
        { "onConnectionLost, reconnection turned off", Event::lost, Then::stopsReconnecting },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        expectInChildProcess ([&]() -> juce::String
                              {
                                  LastConnectionGreetingServer server (portFile);
                                  auto client = std::make_unique<Client> (false, portFile, true);
                                  std::atomic<bool> waiting { false }, returned { false };

                                  const auto waitForTheMessageThread = [&]
                                  {
                                      waiting = true;
                                      juce::Thread::sleep (200); // the message thread is busy by now
                                      const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
                                      returned = true;
                                  };

                                  client->onConnectionMade = [&] (Client*) { if (c.event == Event::made) waitForTheMessageThread(); };
                                  client->onMessageReceived = [&] (Client*, const juce::MemoryBlock&) { if (c.event == Event::message) waitForTheMessageThread(); };
                                  client->onConnectionLost = [&] (Client*) { if (c.event == Event::lost) waitForTheMessageThread(); };
                                  client->startPortSeeker();

                                  if (c.event == Event::lost)
                                  {
                                      if (! waitFor ([&] { return server.lastMade != nullptr && client->hasReadAnyMessage(); }))
                                          return "never connected";

                                      server.lastMade.load()->dropConnection();
                                  }

                                  if (! waitFor ([&] { return waiting.load(); }))
                                      return "the handler never ran";

                                  // At once, without running the message loop: this thread is busy.
                                  if (c.then == Then::deletes)
                                      client.reset();
                                  else
                                      client->setAutoReconnect (false);

                                  return waitFor ([&] { return returned.load(); }) ? juce::String() : "the handler never returned";
                              });
    }
}
