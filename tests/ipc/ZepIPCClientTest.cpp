#include "RawPeer.h"
#include "TestSupport.h"
#include "UniqueTempFolder.h"
#include "ZepIPCConnectionServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace ipctest;

namespace
{
// A client app's endpoint, counting what it hears on the message thread.
struct CountingClient
{
    explicit CountingClient (const juce::File& portFile, bool autoReconnect = false)
        : client (true, portFile, autoReconnect)
    {
        client.onConnectionMade = [this] (ZepIPC::Client*) { ++made; };
        client.onConnectionLost = [this] (ZepIPC::Client*) { ++lost; };
    }

    ZepIPC::Client client;
    int made = 0;
    int lost = 0;
};

struct ServerWithPort : public ZepIPC::ConnectionServer
{
    explicit ServerWithPort (juce::File f) : ConnectionServer (std::move (f)) {}
    ~ServerWithPort() override { stopAccepting(); }
};

juce::MemoryBlock greeting() { return juce::MemoryBlock ("hello", 5); }

// A server that greets every connection at once, as the hub does.
struct GreetingServer : public ServerWithPort
{
    explicit GreetingServer (juce::File f) : ServerWithPort (std::move (f))
    {
        onConnectionMade = [] (ZepIPC::Client* c) { c->sendMessage (greeting()); };
    }
};

// A program on a port that a port file still names, which is not the server: it says nothing,
// greets like the server (as another user's server would), or closes every connection at once.
class StrangerOnAPort : private juce::Thread
{
public:
    enum class Manner
    {
        silent,
        greets,
        closesAtOnce
    };

    explicit StrangerOnAPort (Manner m) : juce::Thread ("stranger"), manner (m)
    {
        HeldPorts free (1, 47000);
        port = free.getFirstPort();
        free.release();

        if (listener.createListener (port, "127.0.0.1"))
            startThread();
    }

    ~StrangerOnAPort() override { stopThread (2000); }

    bool isListening() const { return isThreadRunning(); }

    int port = -1;
    std::atomic<int> accepted { 0 };

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 50) <= 0)
                continue;

            std::unique_ptr<juce::StreamingSocket> peer (listener.waitForNextConnection());

            if (peer == nullptr)
                continue;

            ++accepted;

            if (manner == Manner::greets)
                sendFrame (*peer, greeting());

            if (manner != Manner::closesAtOnce)
                openPeers.add (peer.release());
        }
    }

    static void sendFrame (juce::StreamingSocket& peer, const juce::MemoryBlock& payload)
    {
        juce::uint8 header[8];
        RawPeer::writeLE (header, RawPeer::magic);
        RawPeer::writeLE (header + 4, (juce::uint32) payload.getSize());
        peer.write (header, 8);
        peer.write (payload.getData(), (int) payload.getSize());
    }

    const Manner manner;
    juce::StreamingSocket listener;
    juce::OwnedArray<juce::StreamingSocket> openPeers;
};

class ClientTest : public ::testing::Test
{
protected:
    UniqueTempFolder temp;
    juce::File portFile = temp.getFolder().getChildFile ("ipcserver");

    void writePortFile (const juce::String& text) { ASSERT_TRUE (portFile.replaceWithText (text)); }

    static bool waitFor (std::function<bool()> condition, int timeoutMs = 5000)
    {
        return quorvanetest::runMessageLoopUntil (std::move (condition), timeoutMs);
    }

    // After the test's clients are gone: their seekers call the hook while they run.
    void TearDown() override
    {
        ZepIPC::Client::afterConnectingForTests = nullptr;
        ZepIPC::Client::beforeConnectingForTests = nullptr;
    }

    /** A client app with auto-reconnect, connected to the stranger that its port file names. */
    std::unique_ptr<CountingClient> connectedToStranger (const StrangerOnAPort& stranger)
    {
        EXPECT_TRUE (stranger.isListening());
        writePortFile (portFileText (stranger.port));

        auto app = std::make_unique<CountingClient> (portFile, true);
        app->client.startPortSeeker();
        EXPECT_TRUE (waitFor ([&] { return app->made >= 1 && stranger.accepted >= 1; }));
        return app;
    }
};

} // namespace

TEST_F (ClientTest, SeekerWaitsWhileThePortIsMinusOneAndConnectsOnceItIsPublished)
{
    writePortFile (portFileText (-1));
    CountingClient app (portFile);
    app.client.startPortSeeker();

    quorvanetest::runMessageLoopFor (500);
    EXPECT_TRUE (app.client.isSeeking());
    EXPECT_FALSE (app.client.isConnected());

    ServerWithPort server (portFile);
    ASSERT_TRUE (waitFor ([&] { return app.made == 1; }));
    EXPECT_TRUE (app.client.isConnected());
    EXPECT_TRUE (waitFor ([&] { return ! app.client.isSeeking(); }, 1000));
}

TEST_F (ClientTest, PortFileContentsDecideWhetherToConnect)
{
    juce::StreamingSocket listener;
    HeldPorts free (1);
    ASSERT_TRUE (free.isValid());
    const auto port = free.getFirstPort();
    free.release();
    ASSERT_TRUE (listener.createListener (port, "127.0.0.1"));

    struct Case
    {
        juce::String name;
        juce::String text;
        bool connects;
    };

    const Case cases[] = {
        { "port 1 is unusable", portFileText (1), false },
        { "a missing attribute reads as 0", "<PortSetting/>", false },
        { "another root name is accepted", "<Whatever CurrentPort=\"" + juce::String (port) + "\"/>", true },
        { "the published form", portFileText (port), true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writePortFile (c.text);

        CountingClient app (portFile);
        app.client.startPortSeeker();

        EXPECT_EQ (waitFor ([&] { return app.made == 1; }, c.connects ? 3000 : 600), c.connects);
        std::unique_ptr<juce::StreamingSocket> accepted (c.connects ? listener.waitForNextConnection() : nullptr);
    }
}

TEST_F (ClientTest, AutoReconnectFindsTheNextServer)
{
    CountingClient app (portFile, true);
    auto server = std::make_unique<ServerWithPort> (portFile);
    app.client.startPortSeeker();
    ASSERT_TRUE (waitFor ([&] { return app.made == 1; }));

    server.reset();
    ASSERT_TRUE (waitFor ([&] { return app.lost == 1; }));
    EXPECT_TRUE (app.client.isSeeking());

    server = std::make_unique<ServerWithPort> (portFile);
    ASSERT_TRUE (waitFor ([&] { return app.made == 2; }));
    EXPECT_EQ (app.lost, 1);
    EXPECT_TRUE (app.client.isConnected());
}

TEST_F (ClientTest, TurningAutoReconnectOffStopsTheSeeker)
{
    writePortFile (portFileText (-1));
    CountingClient app (portFile, true);
    app.client.startPortSeeker();
    ASSERT_TRUE (app.client.isSeeking());

    app.client.setAutoReconnect (false);
    EXPECT_FALSE (app.client.isSeeking());
}

TEST_F (ClientTest, DestroyingAConnectedEndpointReportsNoLoss)
{
    ServerWithPort server (portFile);
    std::atomic<int> serverMade { 0 }, serverLost { 0 };
    server.onConnectionMade = [&] (ZepIPC::Client*) { ++serverMade; };
    server.onConnectionLost = [&] (ZepIPC::Client*, int) { ++serverLost; };

    int lost = 0;

    {
        CountingClient app (portFile);
        app.client.onConnectionLost = [&] (ZepIPC::Client*) { ++lost; };
        app.client.startPortSeeker();
        ASSERT_TRUE (waitFor ([&] { return app.made == 1; }));

        // The client's end is connected before the server has accepted it, and a peer gone
        // before it was accepted gets no endpoint on the server at all.
        ASSERT_TRUE (waitFor ([&] { return serverMade == 1; }));
    }

    // The server's end notices, the destroyed endpoint itself reports nothing.
    ASSERT_TRUE (waitFor ([&] { return serverLost == 1; }));
    quorvanetest::runMessageLoopFor (50);
    EXPECT_EQ (lost, 0);
}

TEST_F (ClientTest, LeavesAPeerOnAPortNoLongerPublishedForThePublishedOne)
{
    struct Case
    {
        juce::String name;
        StrangerOnAPort::Manner manner;
    };

    const Case cases[] = {
        { "a program that says nothing holds the old port", StrangerOnAPort::Manner::silent },
        { "another user's server holds the old port", StrangerOnAPort::Manner::greets },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StrangerOnAPort stranger (c.manner);
        auto app = connectedToStranger (stranger);
        ASSERT_EQ (app->made, 1);

        // The server starts again on another port and publishes it.
        GreetingServer server (portFile);
        EXPECT_TRUE (waitFor ([&] { return server.getNumOpenConnections() == 1 && app->made == 2; }, 4000))
            << "made " << app->made << ", lost " << app->lost;
        EXPECT_EQ (app->lost, 1);
        EXPECT_TRUE (app->client.isConnected());
        EXPECT_EQ (stranger.accepted, 1);
    }
}

TEST_F (ClientTest, LeavesAPeerThatSaysNothingWithinTheBoundAndSeeksAgain)
{
    StrangerOnAPort stranger (StrangerOnAPort::Manner::silent);
    auto app = connectedToStranger (stranger);
    ASSERT_EQ (app->made, 1);

    // The port file still names it, so it is tried again, after a wait.
    EXPECT_TRUE (waitFor ([&] { return app->lost == 1 && stranger.accepted == 2; },
                          ZepIPC::Client::firstMessageTimeoutMs + 4000))
        << "made " << app->made << ", lost " << app->lost << ", accepted " << stranger.accepted;
    EXPECT_LE (stranger.accepted, 2);
}

TEST_F (ClientTest, APeerThatClosesAtOnceIsCalledBackOnlyAFewTimesASecond)
{
    StrangerOnAPort stranger (StrangerOnAPort::Manner::closesAtOnce);
    auto app = connectedToStranger (stranger);
    quorvanetest::runMessageLoopFor (4000);

    // Waits of 200, 400, 800, 1600 ms after each quick loss: 5 connections in 4 s.
    EXPECT_GE (stranger.accepted, 3) << "it keeps seeking";
    EXPECT_LE (stranger.accepted, 8);
}

TEST_F (ClientTest, ALossWhileTheSeekerIsEndingStartsOneNewSeeker)
{
    GreetingServer server (portFile);
    std::atomic<int> made { 0 }, lost { 0 };

    // Callbacks on the connection's own threads, so that the loss is handled while the seeker
    // that made the connection has not yet returned.
    ZepIPC::Client client (false, portFile, true);
    client.onConnectionMade = [&] (ZepIPC::Client*) { ++made; };
    client.onConnectionLost = [&] (ZepIPC::Client*) { ++lost; };

    ZepIPC::Client::afterConnectingForTests = [&] (ZepIPC::Client& connected)
    {
        if (&connected != &client || made != 1)
            return;

        connected.dropConnection();

        for (int i = 0; i < 300 && lost == 0; ++i)
            juce::Thread::sleep (10);
    };

    client.startPortSeeker();
    EXPECT_TRUE (waitFor ([&] { return made == 2 && client.isConnected(); })) << "made " << made << ", lost " << lost;
    EXPECT_TRUE (waitFor ([&] { return server.getNumOpenConnections() == 1; }));
    quorvanetest::runMessageLoopFor (300);
    EXPECT_EQ (made, 2);
    EXPECT_EQ (lost, 1);
}

// With callbacks on the message thread a loss is noticed on the read thread and heard of on the
// message thread later. A seeker that the app starts in between (here the message loop does not
// run meanwhile, which holds that gap open) may connect before the loss is heard of: it stays the
// only one, and the loss, once heard of, starts none.
TEST_F (ClientTest, ASeekerStartedBeforeAPostedLossIsHeardOfIsTheOnlyOne)
{
    GreetingServer server (portFile);
    std::atomic<ZepIPC::Client*> serversEnd { nullptr };
    server.onConnectionMade = [&] (ZepIPC::Client* c)
    {
        serversEnd = c;
        c->sendMessage (greeting());
    };

    CountingClient app (portFile, true);
    app.client.startPortSeeker();
    ASSERT_TRUE (waitFor ([&] { return app.made == 1 && serversEnd != nullptr && app.client.hasReadAnyMessage(); }));

    serversEnd.load()->dropConnection();

    for (int i = 0; i < 500 && app.client.isConnected(); ++i)
        juce::Thread::sleep (10);

    ASSERT_FALSE (app.client.isConnected());
    app.client.startPortSeeker();

    for (int i = 0; i < 300 && ! app.client.isConnected(); ++i)
        juce::Thread::sleep (10);

    EXPECT_TRUE (waitFor ([&] { return app.lost == 1 && app.made == 2 && app.client.isConnected(); }))
        << "made " << app.made << ", lost " << app.lost;
    quorvanetest::runMessageLoopFor (ZepIPC::Client::watchIntervalMs + 4 * ZepIPC::Client::seekIntervalMs);
    EXPECT_EQ (app.made, 2);
    EXPECT_EQ (app.lost, 1);
    EXPECT_TRUE (app.client.isConnected());
    EXPECT_EQ (server.getNumOpenConnections(), 1);
}

// The destructor asks the seeker to stop and then waits for it; a seeker already connecting
// (held here between the request and its connect) still connects, but the app hears of
// nothing on it: no connection made, no message, no loss.
TEST_F (ClientTest, AConnectionMadeWhileTheClientIsBeingDestroyedIsNotReported)
{
    GreetingServer server (portFile);
    std::atomic<int> made { 0 }, messages { 0 }, lost { 0 };
    auto client = std::make_unique<ZepIPC::Client> (false, portFile, true);
    client->onConnectionMade = [&] (ZepIPC::Client*) { ++made; };
    client->onMessageReceived = [&] (ZepIPC::Client*, const juce::MemoryBlock&) { ++messages; };
    client->onConnectionLost = [&] (ZepIPC::Client*) { ++lost; };

    std::atomic<bool> holding { false };
    const auto* held = client.get();
    ZepIPC::Client::beforeConnectingForTests = [&] (ZepIPC::Client& c)
    {
        if (&c != held)
            return;

        holding = true;

        while (! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
    };

    client->startPortSeeker();
    ASSERT_TRUE (waitFor ([&] { return holding.load(); }));
    client.reset();

    quorvanetest::runMessageLoopFor (100);
    EXPECT_EQ (made, 0);
    EXPECT_EQ (messages, 0);
    EXPECT_EQ (lost, 0);
    EXPECT_TRUE (waitFor ([&] { return server.getNumOpenConnections() == 0; }));
}

TEST_F (ClientTest, APortFileThatIsNoSmallRegularFileCountsAsMissing)
{
    GreetingServer server (temp.getFolder().getChildFile ("server's own"));
    ASSERT_TRUE (waitFor ([&] { return server.getBoundPort() > 0; }));

    struct Case
    {
        juce::String name;
        std::function<bool (const char*)> make;
    };

    const Case cases[] = {
        { "a FIFO", [] (const char* path) { return ::mkfifo (path, 0600) == 0; } },
        { "a link to a device", [] (const char* path) { return ::symlink ("/dev/zero", path) == 0; } },
        { "a huge sparse file", [] (const char* path)
          {
              const auto handle = ::open (path, O_CREAT | O_WRONLY | O_TRUNC, 0600);
              const auto made = handle >= 0 && ::ftruncate (handle, (off_t) 3 << 30) == 0;
              return ::close (handle) == 0 && made;
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (! portFile.exists() || portFile.deleteFile());
        ASSERT_TRUE (c.make (portFile.getFullPathName().toRawUTF8()));

        CountingClient app (portFile);
        app.client.startPortSeeker();
        quorvanetest::runMessageLoopFor (500);
        EXPECT_TRUE (app.client.isSeeking());
        EXPECT_EQ (app.made, 0);

        // Never stuck on it: once the file names the server, the seeker finds it.
        ASSERT_TRUE (portFile.deleteFile());
        writePortFile (portFileText (server.getBoundPort()));
        EXPECT_TRUE (waitFor ([&] { return app.made == 1; }, 3000));
        ASSERT_TRUE (portFile.deleteFile());
    }
}

namespace
{
// A client app whose callbacks run on the connection's own threads and whose loss handler takes
// its time (it logs, or waits for something), connected to a greeting server that then drops
// the connection while the port file still names its port.
struct SlowLossScenario
{
    enum class Then
    {
        theAppQuits,
        theHandlerSeeksAtOnceAndTheAppQuits,
        theHandlerTurnsReconnectionOff,
        theClientReconnects
    };

    static constexpr int handlerMs = 3000;

    /** Empty when all went as it should, else what went wrong. */
    static juce::String run (const juce::File& portFile, Then then)
    {
        GreetingServer server (portFile);
        std::atomic<ZepIPC::Client*> serversEnd { nullptr };
        server.onConnectionMade = [&] (ZepIPC::Client* c)
        {
            c->sendMessage (greeting());
            serversEnd = c;
        };

        std::atomic<int> made { 0 }, lost { 0 };
        auto client = std::make_unique<ZepIPC::Client> (false, portFile, true);
        client->onConnectionMade = [&] (ZepIPC::Client*) { ++made; };
        client->onConnectionLost = [&] (ZepIPC::Client* c)
        {
            // A seeker that waits for this handler to return, started from inside it.
            if (then == Then::theHandlerSeeksAtOnceAndTheAppQuits)
                c->startPortSeeker();

            juce::Thread::sleep (handlerMs);

            if (then == Then::theHandlerTurnsReconnectionOff)
                c->setAutoReconnect (false);

            ++lost;
        };

        client->startPortSeeker();

        if (! quorvanetest::runMessageLoopUntil ([&] { return made == 1 && serversEnd != nullptr && client->hasReadAnyMessage(); }))
            return "never connected";

        serversEnd.load()->dropConnection();

        // Long enough for the seeker's look at the connection and its wait before seeking again,
        // well within the handler.
        quorvanetest::runMessageLoopFor (ZepIPC::Client::watchIntervalMs + 2 * ZepIPC::Client::seekIntervalMs);

        if (then == Then::theAppQuits || then == Then::theHandlerSeeksAtOnceAndTheAppQuits)
        {
            client.reset();
            return lost == 1 ? juce::String() : "loss reported " + juce::String (lost.load()) + " times";
        }

        const auto expectedMade = then == Then::theClientReconnects ? 2 : 1;
        quorvanetest::runMessageLoopUntil ([&] { return made == expectedMade && lost == 1 && client->isConnected() == (expectedMade == 2); },
                                           handlerMs + 5000);
        quorvanetest::runMessageLoopFor (2 * ZepIPC::Client::watchIntervalMs);

        if (made != expectedMade || lost != 1 || client->isConnected() != (expectedMade == 2))
            return "made " + juce::String (made.load()) + ", lost " + juce::String (lost.load()) + ", connected "
                   + juce::String ((int) client->isConnected());

        client.reset();
        return {};
    }
};
} // namespace

// A slow loss handler is waited for: neither quitting the app nor turning reconnection off may
// stop one of the client's threads by force, which would abort the whole app. Each case runs in
// a child process of its own, so that such an abort fails it.
TEST_F (ClientTest, ASlowLossHandlerOnTheConnectionsThreadIsWaitedForAndReportsTheLossOnce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    struct Case
    {
        const char* name;
        SlowLossScenario::Then then;
    };

    const Case cases[] = {
        { "the app quits while the handler runs", SlowLossScenario::Then::theAppQuits },
        { "the handler seeks at once, the app quits while it runs", SlowLossScenario::Then::theHandlerSeeksAtOnceAndTheAppQuits },
        { "the handler turns reconnection off", SlowLossScenario::Then::theHandlerTurnsReconnectionOff },
        { "the client connects again once the handler has returned", SlowLossScenario::Then::theClientReconnects },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        EXPECT_EXIT (
            {
                const auto fault = SlowLossScenario::run (portFile, c.then);
                std::fprintf (stderr, "%s\n", fault.toRawUTF8());
                std::_Exit (fault.isEmpty() && ! ::testing::Test::HasFailure() ? 0 : 1);
            },
            ::testing::ExitedWithCode (0),
            "");
    }
}

// The app may close the connection at any moment, also while the seeker is connecting: the
// connection's state is changed by one of them at a time (ThreadSanitizer watches this test).
TEST_F (ClientTest, DisconnectingWhileTheSeekerConnectsLeavesOneWholeConnection)
{
    GreetingServer server (portFile);
    ASSERT_TRUE (waitFor ([&] { return server.getBoundPort() > 0; }));

    CountingClient app (portFile);

    for (int round = 0; round < 100; ++round)
    {
        app.client.startPortSeeker();
        juce::Thread::sleep (round % 4);
        app.client.disconnect();
    }

    app.client.startPortSeeker();
    EXPECT_TRUE (waitFor ([&] { return app.client.isConnected() && server.getNumOpenConnections() == 1; }))
        << "open on the server: " << server.getNumOpenConnections();
}

// A handler of a made connection may wait for another thread that closes it (here on the seeker's
// thread, before the connection's read thread has started): the close waits for nothing the
// handler holds, the connection stays closed, and the endpoint connects again when asked.
TEST_F (ClientTest, AConnectionClosedByAnotherThreadWhileItsMadeHandlerRunsStaysClosed)
{
    GreetingServer server (portFile);
    std::atomic<int> made { 0 }, lost { 0 };
    ZepIPC::Client client (false, portFile, false);
    client.onConnectionLost = [&] (ZepIPC::Client*) { ++lost; };
    client.onConnectionMade = [&] (ZepIPC::Client* c)
    {
        // Quietly: a loss reported meanwhile would wait for this handler to return.
        if (++made == 1)
            std::thread ([c] { c->disconnect (-1, false); }).join();
    };

    client.startPortSeeker();
    ASSERT_TRUE (waitFor ([&] { return made == 1 && ! client.isSeeking(); }));
    quorvanetest::runMessageLoopFor (300);
    EXPECT_FALSE (client.isConnected());
    EXPECT_EQ (lost, 0);

    client.startPortSeeker();
    EXPECT_TRUE (waitFor ([&] { return made == 2 && client.isConnected() && server.getNumOpenConnections() == 1; }))
        << "made " << made << ", open on the server " << server.getNumOpenConnections();
}
