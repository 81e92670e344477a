// What a client app may do from inside its own callbacks: close the connection, seek again, turn
// reconnection off or delete the client, with the callbacks on the message thread or on the
// connection's own threads. Every case runs in a child process of its own, so that a hang (a
// thread waiting for itself), an abort or a report of the address sanitizer fails only it.

#include "JuceAssertionWatch.h"
#include "RawPeer.h"
#include "TestSupport.h"
#include "UniqueTempFolder.h"
#include "ZepIPCConnectionServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
using ipctest::portFileText;
using ipctest::UniqueTempFolder;
using ZepIPC::Client;

// A server that greets every connection at once, as the hub does, and keeps the endpoint of the
// last one so that a test can drop it from the server's side.
struct LastConnectionGreetingServer : public ZepIPC::ConnectionServer
{
    explicit LastConnectionGreetingServer (juce::File f)
        : ConnectionServer (std::move (f))
    {
        onConnectionMade = [this] (Client* c)
        {
            lastMade = c;
            c->sendMessage (juce::MemoryBlock ("hello", 5));
        };
    }

    ~LastConnectionGreetingServer() override { stopAccepting(); }

    std::atomic<Client*> lastMade{ nullptr };
};

/** Threads of this process, as the system counts them. */
int countThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

/** The names of this process's threads, to tell which one is left over. */
juce::String threadNames()
{
    juce::StringArray names;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trim());

    names.sort (false);
    return names.joinIntoString (", ");
}

/** Makes every thread allocate from the one heap that heapBytesInUse() sees; call it before the
    threads to be measured start. */
void countEveryThreadsHeap()
{
#if !(defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
    mallopt (M_ARENA_MAX, 1);
#endif
}

/** Bytes of the heap this process has in use, as its allocator counts them. */
std::int64_t heapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return (std::int64_t) __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return (std::int64_t) (info.uordblks + info.hblkhd);
#endif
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
            std::_Exit (fault.isEmpty() && !::testing::Test::HasFailure() ? 0 : 1);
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

const char* nameOf (Event event)
{
    switch (event)
    {
        case Event::made:
            return "onConnectionMade";
        case Event::message:
            return "onMessageReceived";
        case Event::lost:
            return "onConnectionLost";
    }

    return "";
}

const char* nameOf (Call call)
{
    switch (call)
    {
        case Call::disconnect:
            return "disconnect";
        case Call::seek:
            return "startPortSeeker";
        case Call::stopReconnecting:
            return "setAutoReconnect false";
        case Call::destroy:
            return "delete";
    }

    return "";
}

/** One or two calls that a client app makes from inside one of its callbacks. */
struct CallCase
{
    Event event;
    std::vector<Call> calls;

    juce::String getName() const
    {
        juce::StringArray names;

        for (auto call : calls)
            names.add (nameOf (call));

        return names.joinIntoString (" then ") + " in " + nameOf (event);
    }
};

std::vector<CallCase> singleCalls()
{
    std::vector<CallCase> cases;

    for (auto call : { Call::disconnect, Call::seek, Call::stopReconnecting, Call::destroy })
        for (auto event : { Event::made, Event::message, Event::lost })
            cases.push_back ({ event, { call } });

    return cases;
}

/** Every first call but deletion, followed by every call, in one callback. */
std::vector<CallCase> callPairs (Event event)
{
    std::vector<CallCase> cases;

    for (auto first : { Call::disconnect, Call::seek, Call::stopReconnecting })
        for (auto second : { Call::disconnect, Call::seek, Call::stopReconnecting, Call::destroy })
            cases.push_back ({ event, { first, second } });

    return cases;
}

/** How a client app ends: the connections it heard of made and lost, and whether it is
    connected. */
struct Outcome
{
    int made = 1, lost = 0;
    bool connected = true;

    bool operator== (const Outcome& other) const
    {
        return made == other.made && lost == other.lost && connected == other.connected;
    }

    juce::String toString() const
    {
        return "made " + juce::String (made) + ", lost " + juce::String (lost) + (connected ? ", connected" : ", not connected");
    }
};

// What a client app with auto-reconnect on, connected once, may end as after a callback's calls,
// followed step by step as the client's owner of the connection's life follows them.
struct CallModel
{
    bool up = true, autoReconnect = true, seekWanted = false, lossToFollow = false;
    int made = 1, lost = 0;

    void makeCall (Call call, bool lossesFollowAtOnce)
    {
        switch (call)
        {
            case Call::disconnect:
                if (!up)
                    break;

                up = false;
                ++lost;
                lossToFollow = true;

                if (lossesFollowAtOnce)
                    followLoss();

                break;
            case Call::seek:
                seekWanted = true;
                break;
            case Call::stopReconnecting:
                autoReconnect = false;
                seekWanted = false;
                break;
            case Call::destroy:
                break;
        }
    }

    /** A loss, once its handler has returned, asks for a connection when nothing has followed
        it yet. */
    void followLoss()
    {
        if (lossToFollow && !seekWanted && !up && autoReconnect)
            seekWanted = true;

        lossToFollow = false;
    }

    /** The seeker's next step: it closes the connection that is up, or connects. */
    bool seekerStep()
    {
        if (!seekWanted)
            return false;

        if (up)
        {
            up = false;
            ++lost;
            return true;
        }

        up = true;
        ++made;
        seekWanted = false;
        return true;
    }
};

void collectOutcomes (CallModel model, const std::vector<Call>& calls, size_t next, bool seekerCanActMeanwhile,
                      bool lossesFollowAtOnce, std::vector<Outcome>& outcomes)
{
    // The seeker, on a thread of its own, may take none, one or both of its steps before the
    // next call.
    if (seekerCanActMeanwhile)
    {
        auto stepped = model;

        for (int steps = 0; steps < 2 && stepped.seekerStep(); ++steps)
            collectOutcomes (stepped, calls, next, false, lossesFollowAtOnce, outcomes);
    }

    if (next < calls.size())
    {
        model.makeCall (calls[next], lossesFollowAtOnce);
        collectOutcomes (model, calls, next + 1, seekerCanActMeanwhile, lossesFollowAtOnce, outcomes);
        return;
    }

    model.followLoss();

    while (model.seekerStep())
    {
    }

    const Outcome outcome{ model.made, model.lost, model.up };

    if (std::find (outcomes.begin(), outcomes.end(), outcome) == outcomes.end())
        outcomes.push_back (outcome);
}

/** @param seekerCanActMeanwhile whether the seeker may act on a request before the callback has
    returned (it makes onConnectionMade itself when callbacks run on the connection's threads).
    @param lossesFollowAtOnce whether a disconnect reports its loss, and so follows it, at once
    (callbacks on the connection's threads) or only after the callback (on the message thread). */
std::vector<Outcome> possibleOutcomes (Event event, const std::vector<Call>& calls, bool seekerCanActMeanwhile,
                                       bool lossesFollowAtOnce)
{
    CallModel model;

    if (event == Event::lost)
    {
        model.up = false;
        model.lost = 1;
        model.lossToFollow = true;
    }

    std::vector<Outcome> outcomes;
    collectOutcomes (model, calls, 0, seekerCanActMeanwhile, lossesFollowAtOnce, outcomes);
    return outcomes;
}

// A client app with auto-reconnect on, connected to a greeting server that the port file names,
// which makes its calls from inside one of its callbacks, the first time that callback runs.
struct CallFromCallback
{
    CallFromCallback (const juce::File& portFile, const CallCase& theCase, bool onMessageThread)
        : server (portFile), callCase (theCase), callbacksOnMessageThread (onMessageThread),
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
        if (!deleted)
            delete client;
    }

    void callOnce (Event event, Client* c)
    {
        if (event != callCase.event || called.exchange (true))
            return;

        for (auto call : callCase.calls)
            makeCall (call, c);
    }

    void makeCall (Call call, Client* c)
    {
        switch (call)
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
                destroy (c);
                break;
        }
    }

    void destroy (Client* c)
    {
        // On the client's own threads, as its header says: posted to the message thread.
        if (!callbacksOnMessageThread)
        {
            juce::MessageManager::callAsync ([this, c]
                                             {
                                                 delete c;
                                                 deleted = true; });
            return;
        }

        delete c;
        deleted = true;
        // The app's own work after the deletion.
        juce::Thread::sleep (50);
    }

    juce::String state() const
    {
        return "made " + juce::String (made.load()) + ", lost " + juce::String (lost.load()) + ", open on the server " + juce::String (server.getNumOpenConnections());
    }

    /** Empty when the client ends as the calls say it should. */
    juce::String run()
    {
        // Counted once the server listens and its port search has ended.
        if (!waitFor ([this]
                      { return server.getBoundPort() > 0; }))
            return "the server never listened";

        quorvanetest::runMessageLoopFor (200);
        threadsBefore = countThreads();
        client->startPortSeeker();

        // Connected and greeted before the server drops the connection, or the calls made.
        const auto ready = [this]
        { return callCase.event == Event::lost ? made >= 1 && messages >= 1 : called.load(); };

        if (!waitFor (ready))
            return "never connected: " + state();

        if (callCase.event == Event::lost && !deleted)
            server.lastMade.load()->dropConnection();

        if (std::find (callCase.calls.begin(), callCase.calls.end(), Call::destroy) != callCase.calls.end())
            return checkDeleted();

        // The made handler runs on the seeker's thread when not on the message thread: the seeker
        // acts on a request only once it has returned.
        const auto seekerCanActMeanwhile = callbacksOnMessageThread || callCase.event != Event::made;
        return checkSettled (possibleOutcomes (callCase.event, callCase.calls, seekerCanActMeanwhile, !callbacksOnMessageThread));
    }

    /** Empty when the client settles as one of the outcomes and stays so. */
    juce::String checkSettled (const std::vector<Outcome>& outcomes)
    {
        const auto reached = [&]
        {
            const Outcome now{ made.load(), lost.load(), client->isConnected() };
            return std::find (outcomes.begin(), outcomes.end(), now) != outcomes.end() && server.getNumOpenConnections() == (now.connected ? 1 : 0) && !client->isSeeking();
        };

        juce::StringArray wanted;

        for (auto& outcome : outcomes)
            wanted.add (outcome.toString());

        const auto expected = " (expected " + wanted.joinIntoString (" or ") + ")";

        if (!waitFor (reached))
            return "never settled: " + state() + expected;

        // No second seek, no second loss: it stays so past the next look at the connection.
        quorvanetest::runMessageLoopFor (Client::watchIntervalMs + 4 * Client::seekIntervalMs);
        return reached() ? juce::String() : "did not stay settled: " + state() + expected;
    }

    juce::String checkDeleted()
    {
        if (!waitFor ([this]
                      { return deleted.load(); }))
            return "never deleted: " + state();

        const auto madeThen = made.load(), lostThen = lost.load();

        // Whatever the client ran on ends; the server's end sees the peer go.
        if (!waitFor ([this]
                      { return server.getNumOpenConnections() == 0 && countThreads() <= threadsBefore; },
                      15000))
            return "threads left: " + juce::String (countThreads() - threadsBefore) + ", " + state();

        quorvanetest::runMessageLoopFor (300);
        return made == madeThen && lost == lostThen ? juce::String() : "called after deletion: " + state();
    }

    LastConnectionGreetingServer server;
    const CallCase callCase;
    const bool callbacksOnMessageThread;
    int threadsBefore = 0;
    Client* client;
    std::atomic<bool> called{ false }, deleted{ false };
    std::atomic<int> made{ 0 }, messages{ 0 }, lost{ 0 };
};

class ClientCallbackCallsTest : public ::testing::Test
{
protected:
    UniqueTempFolder temp;
    juce::File portFile = temp.getFolder().getChildFile ("ipcserver");

    void runEveryCase (const std::vector<CallCase>& cases, bool onMessageThread)
    {
        for (auto& c : cases)
        {
            SCOPED_TRACE (c.getName());
            expectInChildProcess ([&]
                                  { return CallFromCallback (portFile, c, onMessageThread).run(); });
        }
    }
};

} // namespace

TEST_F (ClientCallbackCallsTest, EveryCallFromACallbackOnTheConnectionsThreadsDoesWhatItSays)
{
    runEveryCase (singleCalls(), false);
}

TEST_F (ClientCallbackCallsTest, EveryCallFromACallbackOnTheMessageThreadDoesWhatItSays)
{
    runEveryCase (singleCalls(), true);
}

// Two calls in one callback, each case in a child process: the second call never waits for
// what the first one started, whichever thread runs the callback.
TEST_F (ClientCallbackCallsTest, TwoCallsInOnConnectionMadeOnTheConnectionsThreads)
{
    runEveryCase (callPairs (Event::made), false);
}

TEST_F (ClientCallbackCallsTest, TwoCallsInOnMessageReceivedOnTheConnectionsThreads)
{
    runEveryCase (callPairs (Event::message), false);
}

TEST_F (ClientCallbackCallsTest, TwoCallsInOnConnectionLostOnTheConnectionsThreads)
{
    runEveryCase (callPairs (Event::lost), false);
}

TEST_F (ClientCallbackCallsTest, TwoCallsInOnConnectionMadeOnTheMessageThread)
{
    runEveryCase (callPairs (Event::made), true);
}

TEST_F (ClientCallbackCallsTest, TwoCallsInOnMessageReceivedOnTheMessageThread)
{
    runEveryCase (callPairs (Event::message), true);
}

TEST_F (ClientCallbackCallsTest, TwoCallsInOnConnectionLostOnTheMessageThread)
{
    runEveryCase (callPairs (Event::lost), true);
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

                                  return lost == 1 ? juce::String() : "lost " + juce::String (lost.load()); });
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

                                  return waitFor ([&] { return returned.load(); }) ? juce::String() : "the handler never returned"; });
    }
}

namespace
{
enum class Caller
{
    messageThread,
    appThread
};

struct CallDuringCallbackCase
{
    Event event;
    Caller caller;
    Call otherCall, handlerCall;

    juce::String getName() const
    {
        return juce::String (nameOf (otherCall)) + (caller == Caller::messageThread ? " on the message thread" : " on an app thread") + " while " + nameOf (event) + " runs, which then calls " + nameOf (handlerCall);
    }
};

// A client app whose callbacks run on the connection's own threads: while one of them runs, the
// message thread or another app thread makes a call, and then the callback makes one.
struct CallDuringCallback
{
    CallDuringCallback (const juce::File& portFile, const CallDuringCallbackCase& theCase)
        : calls (portFile, { theCase.event, { theCase.handlerCall } }, false), callCase (theCase)
    {
        auto* client = calls.client;
        const auto handle = [this] (Event event, Client* c)
        {
            if (event != callCase.event || calls.called.exchange (true))
                return;

            inHandler = true;

            // Until the other call has returned or, for one that waits for this handler (a
            // disconnect waiting for the read thread), until it waits.
            for (int i = 0; i < 1000 && !otherCallDone; ++i)
                juce::Thread::sleep (5);

            calls.makeCall (callCase.handlerCall, c);
        };

        client->onConnectionMade = [this, handle] (Client* c)
        {
            ++calls.made;
            handle (Event::made, c);
        };
        client->onMessageReceived = [this, handle] (Client* c, const juce::MemoryBlock&)
        {
            ++calls.messages;
            handle (Event::message, c);
        };
        client->onConnectionLost = [this, handle] (Client* c)
        {
            ++calls.lost;
            handle (Event::lost, c);
        };

        ZepIPC::FramedConnection::whileAwaitingReadThreadForTests = [this, client] (ZepIPC::FramedConnection& c)
        {
            if (&c == client)
                otherCallDone = true;
        };
    }

    ~CallDuringCallback()
    {
        if (appThread.joinable())
            appThread.join();

        // The hook is let go once no thread of the client can call it any more.
        if (!calls.deleted.exchange (true))
            delete calls.client;

        ZepIPC::FramedConnection::whileAwaitingReadThreadForTests = nullptr;
    }

    juce::String run()
    {
        if (!waitFor ([this]
                      { return calls.server.getBoundPort() > 0; }))
            return "the server never listened";

        quorvanetest::runMessageLoopFor (200);
        calls.threadsBefore = countThreads();
        auto* client = calls.client;
        client->startPortSeeker();

        if (callCase.event == Event::lost && !waitFor ([this]
                                                       { return calls.made >= 1 && calls.messages >= 1; }))
            return "never connected: " + calls.state();

        if (callCase.event == Event::lost)
            calls.server.lastMade.load()->dropConnection();

        if (!waitFor ([this]
                      { return inHandler.load(); }))
            return "the handler never ran: " + calls.state();

        const auto makeOtherCall = [this, client]
        {
            calls.makeCall (callCase.otherCall, client);
            otherCallDone = true;
        };

        if (callCase.caller == Caller::messageThread)
            makeOtherCall();
        else
            appThread = std::thread (makeOtherCall);

        if (callCase.handlerCall == Call::destroy)
            return calls.checkDeleted();

        const auto seekerCanActMeanwhile = callCase.event != Event::made;
        return calls.checkSettled (possibleOutcomes (callCase.event, { callCase.otherCall, callCase.handlerCall }, seekerCanActMeanwhile, true));
    }

    CallFromCallback calls;
    const CallDuringCallbackCase callCase;
    std::atomic<bool> inHandler{ false }, otherCallDone{ false };
    std::thread appThread;
};

std::vector<CallDuringCallbackCase> callsDuring (Event event)
{
    std::vector<CallDuringCallbackCase> cases;

    for (auto caller : { Caller::messageThread, Caller::appThread })
        for (auto otherCall : { Call::disconnect, Call::seek, Call::stopReconnecting })
            for (auto handlerCall : { Call::seek, Call::stopReconnecting, Call::destroy })
                cases.push_back ({ event, caller, otherCall, handlerCall });

    return cases;
}
} // namespace

class ClientCallsDuringACallbackTest : public ClientCallbackCallsTest
{
protected:
    void runEveryCase (Event event)
    {
        for (auto& c : callsDuring (event))
        {
            SCOPED_TRACE (c.getName());
            expectInChildProcess ([&]
                                  { return CallDuringCallback (portFile, c).run(); });
        }
    }
};

TEST_F (ClientCallsDuringACallbackTest, WhileOnConnectionMadeRuns)
{
    runEveryCase (Event::made);
}

TEST_F (ClientCallsDuringACallbackTest, WhileOnMessageReceivedRuns)
{
    runEveryCase (Event::message);
}

TEST_F (ClientCallsDuringACallbackTest, WhileOnConnectionLostRuns)
{
    runEveryCase (Event::lost);
}

// Deleting the client from a callback on its own threads is refused: a Debug build says so with
// an assertion, and neither build hangs or crashes. Here the deletion also races an app
// thread's disconnect(), which waits for the very read thread the deletion runs on (held there
// until it waits).
TEST_F (ClientCallbackCallsTest, DeletingTheClientInACallbackOnItsOwnThreadsIsRefusedWithoutAHang)
{
    struct Case
    {
        const char* name;
        Event event;
        bool whileAnAppThreadDisconnects;
    };

    const Case cases[] = {
        { "in onConnectionMade", Event::made, false },
        { "in onMessageReceived", Event::message, false },
        { "in onConnectionLost", Event::lost, false },
        { "in onMessageReceived while an app thread disconnects", Event::message, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        expectInChildProcess ([&]() -> juce::String
                              {
                                  quorvanetest::JuceAssertionWatch assertions (quorvanetest::JuceAssertionWatch::Reaction::countIt);
                                  LastConnectionGreetingServer server (portFile);
                                  auto* client = new Client (false, portFile, true);
                                  std::atomic<bool> disconnecting { false }, deleted { false };
                                  std::thread appThread;

                                  ZepIPC::FramedConnection::whileAwaitingReadThreadForTests = [&] (ZepIPC::FramedConnection& fc)
                                  {
                                      if (&fc == client)
                                          disconnecting = true;
                                  };

                                  const auto deleteHere = [&] (Event event, Client* self)
                                  {
                                      if (event != c.event || deleted)
                                          return;

                                      if (c.whileAnAppThreadDisconnects)
                                      {
                                          appThread = std::thread ([self] { self->disconnect(); });

                                          while (! disconnecting)
                                              juce::Thread::sleep (1);
                                      }

                                      delete self;
                                      deleted = true;
                                  };

                                  client->onConnectionMade = [&] (Client* self) { deleteHere (Event::made, self); };
                                  client->onMessageReceived = [&] (Client* self, const juce::MemoryBlock&) { deleteHere (Event::message, self); };
                                  client->onConnectionLost = [&] (Client* self) { deleteHere (Event::lost, self); };
                                  client->startPortSeeker();

                                  if (c.event == Event::lost)
                                  {
                                      if (! waitFor ([&] { return server.lastMade != nullptr && server.getNumOpenConnections() == 1; }))
                                          return "never connected";

                                      quorvanetest::runMessageLoopFor (100);
                                      server.lastMade.load()->dropConnection();
                                  }

                                  if (! waitFor ([&] { return deleted.load(); }))
                                      return "never deleted";

                                  if (appThread.joinable())
                                      appThread.join();

                                  if (! waitFor ([&] { return server.getNumOpenConnections() == 0; }))
                                      return "the connection stayed open";

                                  ZepIPC::FramedConnection::whileAwaitingReadThreadForTests = nullptr;
#if JUCE_DEBUG
                                  if (assertions.getCount() == 0)
                                      return "the deletion was not refused";
#endif
                                  return {}; });
    }
}

// The app deletes its client in a callback on the client's own thread (refused, as above) and
// quits at once. The peer is a bare listener with no threads of its own, so that the client's
// are the only ones running as the process exits: exit tears JUCE down under no thread of the
// endpoint that is still to start.
TEST_F (ClientCallbackCallsTest, AnAppQuittingRightAfterARefusedDeletionExitsCleanly)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto event : { Event::made, Event::lost })
    {
        for (int run = 0; run < 10; ++run)
        {
            SCOPED_TRACE (juce::String (event == Event::made ? "in onConnectionMade" : "in onConnectionLost") + ", run " + juce::String (run));

            EXPECT_EXIT (
                {
                    std::thread ([]
                                 {
                                     std::this_thread::sleep_for (std::chrono::seconds (30));
                                     std::_Exit (3); })
                        .detach();

                    quorvanetest::JuceAssertionWatch assertions (quorvanetest::JuceAssertionWatch::Reaction::countIt);
                    juce::StreamingSocket listener;

                    if (! listener.createListener (0, "127.0.0.1") || ! portFile.replaceWithText (portFileText (listener.getBoundPort())))
                        std::_Exit (4);

                    std::atomic<bool> deleted { false };
                    auto* client = new Client (false, portFile, true);
                    const auto deleteHere = [&] (Event happened, Client* self)
                    {
                        if (happened == event && ! deleted)
                        {
                            delete self;
                            deleted = true;
                        }
                    };
                    client->onConnectionMade = [&] (Client* self) { deleteHere (Event::made, self); };
                    client->onConnectionLost = [&] (Client* self) { deleteHere (Event::lost, self); };
                    client->startPortSeeker();

                    // The connection is taken from the listener's backlog and closed, which the
                    // client's read thread hears as a loss.
                    if (event == Event::lost)
                        delete listener.waitForNextConnection();

                    while (! deleted)
                        juce::Thread::sleep (1);

                    std::exit (0);
                },
                ::testing::ExitedWithCode (0),
                "");
        }
    }
}

// The seeker keeps a connection only while the client still wants it: here its socket has
// connected (and is held there) when the app calls the seek off, or asks again.
TEST_F (ClientCallbackCallsTest, ASeekCalledOffWhileTheSeekerConnectsMakesNoConnection)
{
    enum class Then
    {
        stopsReconnecting,
        seeksAgain
    };

    for (const auto then : { Then::stopsReconnecting, Then::seeksAgain })
    {
        SCOPED_TRACE (then == Then::stopsReconnecting ? "setAutoReconnect false" : "startPortSeeker again");

        expectInChildProcess ([&]() -> juce::String
                              {
                                  LastConnectionGreetingServer server (portFile);
                                  std::atomic<int> made { 0 }, lost { 0 };
                                  Client client (true, portFile, true);
                                  client.onConnectionMade = [&] (Client*) { ++made; };
                                  client.onConnectionLost = [&] (Client*) { ++lost; };
                                  std::atomic<bool> holding { false }, release { false };

                                  Client::beforeConnectingForTests = [&] (Client&)
                                  {
                                      if (made > 0)
                                          return;

                                      holding = true;

                                      while (! release && ! juce::Thread::currentThreadShouldExit())
                                          juce::Thread::sleep (1);
                                  };

                                  client.startPortSeeker();

                                  if (! waitFor ([&] { return holding.load(); }))
                                      return "never connected";

                                  if (then == Then::stopsReconnecting)
                                      client.setAutoReconnect (false);
                                  else
                                      client.startPortSeeker();

                                  release = true;
                                  const auto wantedOpen = then == Then::stopsReconnecting ? 0 : 1;
                                  const auto settled = [&]
                                  {
                                      return made == wantedOpen && lost == 0 && server.getNumOpenConnections() == wantedOpen
                                             && ! client.isSeeking();
                                  };

                                  if (! waitFor (settled))
                                      return "made " + juce::String (made.load()) + ", open on the server "
                                             + juce::String (server.getNumOpenConnections());

                                  // The hook stays set: the child process ends with the case.
                                  quorvanetest::runMessageLoopFor (Client::watchIntervalMs + 4 * Client::seekIntervalMs);
                                  return settled() ? juce::String() : "did not stay settled: made " + juce::String (made.load()); });
    }
}

// An app thread's disconnect() lands after the seeker has set a connection up and before its
// making is reported (held open there). The app hears it made and then lost, in that order, and
// the client seeks again as after any loss.
TEST_F (ClientCallbackCallsTest, ADisconnectBeforeAConnectionIsReportedMadeIsHeardAsItsLoss)
{
    for (const auto onMessageThread : { false, true })
    {
        SCOPED_TRACE (onMessageThread ? "callbacks on the message thread" : "callbacks on the connection's threads");

        expectInChildProcess ([&]() -> juce::String
                              {
                                  LastConnectionGreetingServer server (portFile);
                                  Client client (onMessageThread, portFile, true);
                                  juce::CriticalSection heardLock;
                                  juce::StringArray heard;
                                  const auto hear = [&] (const char* event)
                                  {
                                      const juce::ScopedLock sl (heardLock);
                                      heard.add (event);
                                  };
                                  const auto heardSoFar = [&]
                                  {
                                      const juce::ScopedLock sl (heardLock);
                                      return heard.joinIntoString (" ");
                                  };
                                  client.onConnectionMade = [&] (Client*) { hear ("made"); };
                                  client.onConnectionLost = [&] (Client*) { hear ("lost"); };
                                  std::atomic<bool> disconnected { false };

                                  ZepIPC::FramedConnection::beforeReportingMadeForTests = [&] (ZepIPC::FramedConnection& c)
                                  {
                                      if (&c != &client || disconnected.exchange (true))
                                          return;

                                      std::thread appThread ([&] { client.disconnect(); });
                                      appThread.join();
                                  };

                                  client.startPortSeeker();

                                  const auto settled = [&]
                                  {
                                      return heardSoFar() == "made lost made" && client.isConnected() && ! client.isSeeking()
                                             && server.getNumOpenConnections() == 1;
                                  };

                                  // The hook stays set: the child process ends with the case.
                                  if (! waitFor (settled))
                                      return "heard: " + heardSoFar() + (client.isConnected() ? ", connected" : ", not connected")
                                             + (client.isSeeking() ? ", seeking" : ", not seeking");

                                  return {}; });
    }
}

namespace
{
// Two to four app threads call startPortSeeker, disconnect and setAutoReconnect at random for
// ten seconds, against a steady server or one that restarts, and the client app then asks for
// one more connection.
struct RandomAppCalls
{
    static constexpr int callingMs = 10000;
    // Room for what the allocator and JUCE keep of their own; far below what one object kept
    // for each connection would add up to.
    static constexpr std::int64_t maxHeapGrowth = 64 * 1024;

    static juce::String run (const juce::File& portFile, bool onMessageThread, bool serverRestarts)
    {
        countEveryThreadsHeap();
        quorvanetest::JuceAssertionWatch assertions (quorvanetest::JuceAssertionWatch::Reaction::countIt);
        auto server = std::make_unique<LastConnectionGreetingServer> (portFile);
        std::atomic<int> made{ 0 }, lost{ 0 }, accepted{ 0 }, heardByServer{ 0 }, heardByClient{ 0 };
        const auto countAccepted = [&accepted, &heardByServer] (ZepIPC::ConnectionServer& s)
        {
            s.onConnectionMade = [&s, &accepted] (Client* c)
            {
                ++accepted;
                static_cast<LastConnectionGreetingServer&> (s).lastMade = c;
                c->sendMessage (juce::MemoryBlock ("hello", 5));
            };
            s.onMessageReceived = [&heardByServer] (Client*, const juce::MemoryBlock&)
            { ++heardByServer; };
        };
        countAccepted (*server);

        Client client (onMessageThread, portFile, true);
        client.onConnectionMade = [&] (Client* c)
        {
            ++made;
            c->sendMessage (juce::MemoryBlock ("hi", 2));
        };
        client.onConnectionLost = [&] (Client*)
        { ++lost; };
        client.onMessageReceived = [&] (Client*, const juce::MemoryBlock&)
        { ++heardByClient; };
        client.startPortSeeker();

        // Counted once both ends read, so that the count holds both read threads: a connection
        // is reported made before its read thread starts.
        if (!waitFor ([&]
                      { return client.isConnected() && server->getNumOpenConnections() == 1 && heardByServer > 0 && heardByClient > 0; }))
            return "never connected";

        const auto threadsBefore = countThreads();
        const auto namesBefore = threadNames();
        const auto heapBefore = heapBytesInUse();
        std::atomic<bool> stop{ false };
        std::vector<std::thread> appThreads;
        juce::Random seeds;
        const auto numThreads = 2 + seeds.nextInt (3);

        for (int t = 0; t < numThreads; ++t)
            appThreads.emplace_back ([&client, &stop, seed = seeds.nextInt64()]
                                     {
                                         juce::Random random (seed);

                                         while (! stop)
                                         {
                                             switch (random.nextInt (4))
                                             {
                                                 case 0: client.startPortSeeker(); break;
                                                 case 1: client.disconnect(); break;
                                                 case 2: client.setAutoReconnect (true); break;
                                                 default: client.setAutoReconnect (false); break;
                                             }

                                             juce::Thread::sleep (random.nextInt (6));
                                         } });

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) callingMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            quorvanetest::runMessageLoopFor (serverRestarts ? 1000 : 200);

            if (serverRestarts)
            {
                server.reset();
                server = std::make_unique<LastConnectionGreetingServer> (portFile);
                countAccepted (*server);
            }
        }

        stop = true;

        for (auto& t : appThreads)
            t.join();

        client.setAutoReconnect (true);
        client.startPortSeeker();

        const auto heapGrowth = [&]
        { return heapBytesInUse() - heapBefore; };

        const auto state = [&]
        {
            return "made " + juce::String (made.load()) + ", lost " + juce::String (lost.load())
                   + ", open on the server " + juce::String (server->getNumOpenConnections())
                   + ", threads " + juce::String (countThreads() - threadsBefore) + " (" + threadNames()
                   + "; before: " + namesBefore + "), heap grown by " + juce::String (heapGrowth()) + " bytes";
        };

        // Every connection the server accepted and the app never heard of is closed; every one
        // the app heard of made is heard of lost, but the last. Threads and memory are back
        // where they were, after some thousand connections.
        const auto settled = [&]
        {
            return client.isConnected() && !client.isSeeking() && server->getNumOpenConnections() == 1 && made == lost + 1
                   && countThreads() <= threadsBefore && heapGrowth() <= maxHeapGrowth;
        };

        if (!waitFor (settled, 15000))
            return "never settled: " + state();

        if (assertions.getCount() != 0)
            return juce::String (assertions.getCount()) + " assertions";

        return made >= 2 && accepted >= 2 ? juce::String() : "the calls had no effect: " + state();
    }
};
} // namespace

TEST_F (ClientCallbackCallsTest, RandomCallsFromAppThreadsAgainstASteadyServer)
{
    for (const auto onMessageThread : { false, true })
    {
        SCOPED_TRACE (onMessageThread ? "callbacks on the message thread" : "callbacks on the connection's threads");
        expectInChildProcess ([&]
                              { return RandomAppCalls::run (portFile, onMessageThread, false); });
    }
}

TEST_F (ClientCallbackCallsTest, RandomCallsFromAppThreadsAgainstARestartingServer)
{
    for (const auto onMessageThread : { false, true })
    {
        SCOPED_TRACE (onMessageThread ? "callbacks on the message thread" : "callbacks on the connection's threads");
        expectInChildProcess ([&]
                              { return RandomAppCalls::run (portFile, onMessageThread, true); });
    }
}
