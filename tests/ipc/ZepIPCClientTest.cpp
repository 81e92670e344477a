#include "RawPeer.h"
#include "TestSupport.h"
#include "UniqueTempFolder.h"
#include "ZepIPCConnectionServer.h"

#include <gtest/gtest.h>

using namespace ipctest;

namespace
{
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
};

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
