// A peer that floods the built hub and then goes leaves a backlog that the hub works off for a
// while, and its message thread falls behind the accept thread meanwhile. Silent sockets that
// fill every place then must not keep a fresh client app out, nor push out the client apps
// that are registered. And a peer that has gone with data still unread counts as gone.

#include "FloodingPeer.h"
#include "FramedConnection.h"
#include "HubProcess.h"
#include "HubTestKeys.h"
#include "TestClientApp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

using namespace quorvanetest::keys;
using quorvanetest::HubProcess;
using quorvanetest::TestClientApp;

namespace
{
constexpr int startTimeoutMs = 15000;
constexpr int floodMs = 3000;
constexpr int registrationTimeoutMs = 30000;

// As many silent sockets as the hub keeps connections open.
constexpr int numSilentSockets = 64;

/** Plain sockets to the hub that connect, say nothing and stay open until destroyed. */
class SilentSockets
{
public:
    /** Opens count sockets; false when one cannot connect. */
    bool open (int port, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            sockets.push_back (std::make_unique<juce::StreamingSocket>());

            if (!sockets.back()->connect ("127.0.0.1", port, 1000))
                return false;
        }

        return true;
    }

private:
    std::vector<std::unique_ptr<juce::StreamingSocket>> sockets;
};

class HubLockoutAfterFlood : public quorvanetest::TempHomeTest
{
protected:
    HubProcess hub;
    int port = 0;
};

/** Bytes received on the socket and not read yet. */
int unreadBytes (const juce::StreamingSocket& socket)
{
    int pending = 0;
    return ::ioctl (socket.getRawSocketHandle(), FIONREAD, &pending) == 0 ? pending : -1;
}
} // namespace

TEST_F (HubLockoutAfterFlood, AFreshClientIsRegisteredWhileSilentSocketsFillThePlacesAFloodLeft)
{
    port = hub.startAndWaitForPort (startTimeoutMs);
    ASSERT_GE (port, 2) << "the hub published no port; its log:\n"
                        << hub.readLog();

    auto first = TestClientApp::connectAndRegister (port, "Partiscope");
    auto second = TestClientApp::connectAndRegister (port, "Partiscope Micro");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    {
        quorvanetest::FloodingPeer flooder;
        ASSERT_TRUE (flooder.start (port));
        juce::Thread::sleep (floodMs);
        ASSERT_TRUE (flooder.isFlooding()) << "the hub dropped the flooder before it went";
    }

    SilentSockets silent;
    ASSERT_TRUE (silent.open (port, numSilentSockets));

    TestClientApp fresh;
    ASSERT_TRUE (fresh.connect (port));
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return (bool) fresh.get (connectionEstablishedId); },
                                           registrationTimeoutMs))
        << "the fresh client was never registered; the hub's log:\n"
        << hub.readLog();

    // The clients that named their product keep their connection, and are still served.
    for (auto* client : { first.get(), second.get() })
    {
        EXPECT_TRUE (client->isConnected());
        EXPECT_GE (client->timeMessageRoundTrip (registrationTimeoutMs), 0.0);
    }
}

TEST (PeerThatHasGone, CountsAsGoneWhileWhatItSentIsStillUnread)
{
    struct Case
    {
        const char* name;
        bool closes;
        bool resets;
    };

    const Case cases[] = {
        { "a peer that stays counts as there", false, false },
        { "a peer that closes counts as gone", true, false },
        { "a peer that resets counts as gone", true, true },
    };

    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StreamingSocket peer;
        ASSERT_TRUE (peer.connect ("127.0.0.1", listener.getBoundPort(), 1000));
        std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());
        ASSERT_NE (accepted, nullptr);

        const char data[] = "sent before going";
        ASSERT_EQ (peer.write (data, (int) sizeof (data)), (int) sizeof (data));

        if (c.resets)
        {
            const linger reset{ 1, 0 };
            ::setsockopt (peer.getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &reset, sizeof (reset));
        }

        if (c.closes)
            peer.close();

        // The data, and the end or reset behind it, arrive at once on the loopback; allow a
        // busy machine a moment.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        while (unreadBytes (*accepted) < (int) sizeof (data) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);

        while (c.closes && !ZepIPC::FramedConnection::hasPeerEndedItsStream (*accepted) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);

        EXPECT_EQ (unreadBytes (*accepted), (int) sizeof (data)) << "what the peer sent must still be unread";
        EXPECT_EQ (ZepIPC::FramedConnection::hasPeerEndedItsStream (*accepted), c.closes);
    }
}
