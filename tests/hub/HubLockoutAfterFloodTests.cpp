// A peer that floods the built hub and then goes leaves a backlog that the hub works off for a
// while, and its message thread falls behind the accept thread meanwhile. Silent sockets that
// fill every place then must not keep a fresh client app out, nor push out the client apps
// that are registered. And a peer that has gone with data still unread counts as gone.

#include "FloodingPeer.h"
#include "FramedConnection.h"
#include "HubProcess.h"
#include "HubServerFixture.h"
#include "HubTestKeys.h"
#include "QuorvaneConnectionManager.h"
#include "TestClientApp.h"
#include "TestSupport.h"
#include "ZepIPCConnectionServer.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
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

/** Plain sockets to the hub that connect, say nothing and stay open until closed or destroyed.
    They keep what the hub sends them, which tells what the hub made of each: it tells every
    connection its "TcpPort", and only a connection it gave a place "ConnectionEstablished". */
class SilentSockets
{
public:
    /** Opens count more sockets; false when one cannot connect. */
    bool open (int port, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& socket = *sockets.emplace_back (std::make_unique<Socket>());

            if (!socket.socket.connect ("127.0.0.1", port, 1000))
                return false;
        }

        return true;
    }

    int size() const { return (int) sockets.size(); }

    /** Whether the hub has said anything to socket i yet. */
    bool hasHeardFromHub (int i) { return readWhatArrived (i).getSize() > 0; }

    /** Whether the hub has given socket i a place. */
    bool hasPlace (int i)
    {
        const auto& received = readWhatArrived (i);
        const juce::String key ("ConnectionEstablished");
        auto* begin = static_cast<const char*> (received.getData());
        auto* end = begin + received.getSize();
        return std::search (begin, end, key.toRawUTF8(), key.toRawUTF8() + key.length()) != end;
    }

    /** Whether the hub has closed socket i. */
    bool isClosedByHub (int i)
    {
        readWhatArrived (i);
        return sockets[(size_t) i]->closedByHub;
    }

    void close (int i) { sockets[(size_t) i]->socket.close(); }

    /** What each socket has had from the hub, as "1:place 2:heard 3:closed 4:nothing", for a
        failing step to show where the hub stopped. */
    juce::String describe()
    {
        juce::StringArray states;

        for (int i = 0; i < size(); ++i)
            states.add (juce::String (i + 1) + ":" + describe (i));

        return states.joinIntoString (" ");
    }

    /** Which of the sockets first to last the hub has closed, as "1 2 5" (counted from 1). */
    juce::String listClosed (int first, int last)
    {
        juce::StringArray closed;

        for (int i = first; i <= last; ++i)
            if (isClosedByHub (i))
                closed.add (juce::String (i + 1));

        return closed.joinIntoString (" ");
    }

private:
    const char* describe (int i)
    {
        if (isClosedByHub (i))
            return "closed";

        if (hasPlace (i))
            return "place";

        return hasHeardFromHub (i) ? "heard" : "nothing";
    }

    struct Socket
    {
        juce::StreamingSocket socket;
        juce::MemoryBlock received;
        bool closedByHub = false;
    };

    const juce::MemoryBlock& readWhatArrived (int i)
    {
        auto& s = *sockets[(size_t) i];
        char buffer[4096];

        while (!s.closedByHub && s.socket.isConnected() && s.socket.waitUntilReady (true, 0) == 1)
        {
            const auto got = s.socket.read (buffer, (int) sizeof (buffer), false);

            if (got <= 0)
                s.closedByHub = true;
            else
                s.received.append (buffer, (size_t) got);
        }

        return s.received;
    }

    std::vector<std::unique_ptr<Socket>> sockets;
};

class HubLockoutAfterFlood : public quorvanetest::TempHomeTest
{
protected:
    HubProcess hub;
    int port = 0;
};

/** Three client apps, registered and each with its product named. */
void connectNamedClients (int port, std::vector<std::unique_ptr<TestClientApp>>& named)
{
    for (auto* product : { "Partiscope", "Partiscope Micro", "Partiscope Lite" })
    {
        named.push_back (TestClientApp::connectAndRegister (port, product));
        ASSERT_NE (named.back(), nullptr) << product;
    }
}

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
        juce::Thread::sleep (floodMs / 4);

        // A busy machine may give the flooder's reading no processor for a while, as it may the
        // hub's sender; a peer that reads what it is sent is kept all the same.
        flooder.pauseReadingFor (floodMs / 2);
        juce::Thread::sleep (floodMs - floodMs / 4);
        ASSERT_TRUE (flooder.isFlooding()) << "the hub dropped the flooder before it went; its log:\n"
                                           << hub.readLog();
    }

    SilentSockets silent;
    ASSERT_TRUE (silent.open (port, numSilentSockets));

    TestClientApp fresh;
    ASSERT_TRUE (fresh.connect (port));
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return (bool) fresh.get (connectionEstablishedId); },
                                           registrationTimeoutMs))
        << "the fresh client was never registered; it is " << (fresh.isConnected() ? "connected" : "disconnected")
        << "; the silent sockets: " << silent.describe() << "; the hub's log:\n"
        << hub.readLog();

    // The clients that named their product keep their connection, and are still served.
    for (auto* client : { first.get(), second.get() })
    {
        EXPECT_TRUE (client->isConnected());
        EXPECT_GE (client->timeMessageRoundTrip (registrationTimeoutMs), 0.0);
    }
}

// Every place in the hub's client list that no named client holds is held by a silent socket,
// and the oldest silent sockets beside them hold none. A fresh client that arrives when the
// hub keeps as many connections open as it will is let in at the expense of a silent socket
// that holds a place, and so is registered; one that arrives below that cap finds every place
// taken and stays refused, as every eighth client does.
TEST (HubPlacesHeldBySilentSockets, AFreshClientAtTheCapIsRegisteredOneBelowItStaysRefused)
{
    constexpr int numNamed = 3;
    constexpr int numWithoutPlace = 4;
    constexpr int numPlaceHolders = QuorvaneConnectionManager::maxRegisteredClients - numNamed;
    constexpr int cap = ZepIPC::ConnectionServer::maxOpenConnections;

    struct Case
    {
        const char* name;
        int numSilentSockets;
        bool registered;
    };

    const Case cases[] = {
        { "at the cap, behind three more newcomers", cap, true },
        { "just below the cap", cap - numNamed - 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quorvanetest::TempHome home;
        HubProcess hub;
        const auto port = hub.startAndWaitForPort (startTimeoutMs);
        ASSERT_GE (port, 2) << "the hub published no port; its log:\n"
                            << hub.readLog();

        std::vector<std::unique_ptr<TestClientApp>> named;
        ASSERT_NO_FATAL_FAILURE (connectNamedClients (port, named));

        {
            quorvanetest::FloodingPeer flooder;
            ASSERT_TRUE (flooder.start (port));
            juce::Thread::sleep (floodMs);
        }

        // Clients that come and go fill the other places while the first silent sockets arrive.
        SilentSockets silent;
        {
            std::vector<std::unique_ptr<TestClientApp>> passing (numPlaceHolders);

            for (auto& client : passing)
                ASSERT_TRUE ((client = std::make_unique<TestClientApp>())->connect (port));

            ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                                   { return std::all_of (passing.begin(), passing.end(), [] (auto& client)
                                                                         { return (bool) client->get (connectionEstablishedId); }); },
                                                   registrationTimeoutMs));

            ASSERT_TRUE (silent.open (port, numWithoutPlace));
            ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                                   { return silent.hasHeardFromHub (numWithoutPlace - 1); },
                                                   registrationTimeoutMs));
            ASSERT_TRUE (named.front()->waitUntilThePlacesAreDecided (registrationTimeoutMs));
        }

        ASSERT_TRUE (silent.open (port, numPlaceHolders));
        ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                               {
                                                   for (int i = numWithoutPlace; i < silent.size(); ++i)
                                                       if (!silent.hasPlace (i))
                                                           return false;
                                                   return true; },
                                               registrationTimeoutMs))
            << "the silent sockets did not get the places the passing clients left; silent sockets "
            << silent.describe() << "; the hub " << (hub.isRunning() ? "runs" : "has ended") << ", its log:\n"
            << hub.readLog();

        for (int i = 0; i < numWithoutPlace; ++i)
            ASSERT_FALSE (silent.hasPlace (i)) << "silent socket " << i + 1;

        ASSERT_TRUE (silent.open (port, c.numSilentSockets - silent.size()));

        TestClientApp fresh;
        ASSERT_TRUE (fresh.connect (port));
        ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                               { return fresh.has (tcpPortId); },
                                               registrationTimeoutMs))
            << "the hub never told the fresh client anything";

        if (c.registered)
        {
            EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                                   { return (bool) fresh.get (connectionEstablishedId); },
                                                   registrationTimeoutMs))
                << "the fresh client was never registered";

            // Room was made by closing silent sockets that held places, not the oldest ones.
            EXPECT_EQ (silent.listClosed (0, numWithoutPlace - 1), "")
                << "closed silent sockets: " << silent.listClosed (0, silent.size() - 1);
        }
        else
        {
            // Registration writes "ConnectionEstablished" right behind "TcpPort".
            quorvanetest::runMessageLoopFor (500);
            EXPECT_FALSE (fresh.has (connectionEstablishedId));

            // It stays refused when a place comes free.
            silent.close (numWithoutPlace);
            quorvanetest::runMessageLoopFor (1000);
            EXPECT_FALSE (fresh.has (connectionEstablishedId));
        }

        for (auto& client : named)
        {
            EXPECT_TRUE (client->isConnected());
            EXPECT_GE (client->timeMessageRoundTrip (registrationTimeoutMs), 0.0);
        }
    }
}

// This thread is the hub's message thread here: while it runs no loop, the hub hears of no
// connection, and its accept thread lets in silent sockets, and newcomers at the cap, from
// the places marked before any of them arrived.
class HubWhoseMessageThreadLags : public quorvanetest::HubServerFixture
{
protected:
    static constexpr int numNamed = 3;
    static constexpr int cap = ZepIPC::ConnectionServer::maxOpenConnections;

    QuorvaneConnectionManager& getManager() { return app->getServer()->getConnectionManager(); }

    /** The hub's endpoints, or only those whose peer has identified itself. */
    int countEndpoints (bool identifiedOnly)
    {
        auto& manager = getManager();
        const juce::ScopedLock sl (manager.clients.getLock());
        return (int) std::count_if (manager.clients.begin(), manager.clients.end(), [&] (auto* endpoint)
                                    { return !identifiedOnly || endpoint->hasIdentifiedItself(); });
    }

    /** Waits for the condition while the hub's message thread stays still. */
    static bool waitWithoutTheLoop (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) registrationTimeoutMs;

        while (!condition() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);

        return condition();
    }

    /** Starts the hub and registers the named clients, each heard of as identified. */
    void startWithNamedClients()
    {
        startServer();
        ASSERT_NO_FATAL_FAILURE (connectNamedClients (port, named));
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return countEndpoints (true) == numNamed; }));
    }

    void expectNamedClientsServed()
    {
        for (auto& client : named)
        {
            EXPECT_TRUE (client->isConnected());
            EXPECT_GE (client->timeMessageRoundTrip (registrationTimeoutMs), 0.0);
        }
    }

    std::vector<std::unique_ptr<TestClientApp>> named;
};

// Once the hub hears of them, silent sockets take every place, and then a fresh client that
// came in at the cap is registered all the same.
TEST_F (HubWhoseMessageThreadLags, AFreshClientLetInAtTheCapIsRegisteredOnceTheHubHearsOfIt)
{
    constexpr int numSilentAtTheCap = 2;
    ASSERT_NO_FATAL_FAILURE (startWithNamedClients());
    auto& manager = getManager();

    // From here until the fresh client is in, no loop runs.
    SilentSockets silent;
    ASSERT_TRUE (silent.open (port, cap - numNamed));
    ASSERT_TRUE (waitWithoutTheLoop ([&]
                                     { return manager.getNumOpenConnections() == cap; }));

    ASSERT_TRUE (silent.open (port, numSilentAtTheCap));
    TestClientApp fresh;
    ASSERT_TRUE (fresh.connect (port));
    ASSERT_TRUE (waitWithoutTheLoop ([&]
                                     { return countEndpoints (false) == cap + numSilentAtTheCap + 1; }));
    EXPECT_EQ (manager.getNumOpenConnections(), cap);

    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return (bool) fresh.get (connectionEstablishedId); },
                                           registrationTimeoutMs))
        << "the fresh client was never registered";
    EXPECT_EQ (manager.getNumRegisteredClients(), QuorvaneConnectionManager::maxRegisteredClients);
    expectNamedClientsServed();
}

// The first silent sockets get the places the named clients leave; then the hub lags while
// the rest arrive below the cap and newcomers at the cap close the oldest silent sockets that
// hold places. When the hub hears of them, the silent sockets that came before the newcomers
// find the freed places kept for the newcomers, so no one else is closed: the hub keeps as
// many connections open as it will, and a fresh client that comes then is registered.
TEST_F (HubWhoseMessageThreadLags, APlaceFreedAtTheCapGoesToItsNewcomerAndTheNextFreshClientIsRegistered)
{
    constexpr int numPlaceHolders = QuorvaneConnectionManager::maxRegisteredClients - numNamed;
    constexpr int numNewcomersAtTheCap = 3;
    ASSERT_NO_FATAL_FAILURE (startWithNamedClients());
    auto& manager = getManager();

    SilentSockets silent;
    ASSERT_TRUE (silent.open (port, numPlaceHolders));
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           {
                                               for (int i = 0; i < numPlaceHolders; ++i)
                                                   if (!silent.hasPlace (i))
                                                       return false;
                                               return true; },
                                           registrationTimeoutMs));

    // From here until the newcomers are in, no loop runs.
    ASSERT_TRUE (silent.open (port, cap - numNamed - numPlaceHolders));
    ASSERT_TRUE (waitWithoutTheLoop ([&]
                                     { return countEndpoints (false) == cap; }));
    ASSERT_TRUE (silent.open (port, numNewcomersAtTheCap));
    ASSERT_TRUE (waitWithoutTheLoop ([&]
                                     { return silent.listClosed (0, silent.size() - 1) == "1 2 3"; }))
        << "closed silent sockets: " << silent.listClosed (0, silent.size() - 1);

    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           {
                                               for (int i = silent.size() - numNewcomersAtTheCap; i < silent.size(); ++i)
                                                   if (!silent.hasPlace (i))
                                                       return false;
                                               return true; },
                                           registrationTimeoutMs))
        << "the newcomers did not get places";
    EXPECT_EQ (manager.getNumOpenConnections(), cap);
    EXPECT_EQ (silent.listClosed (0, silent.size() - 1), "1 2 3");

    TestClientApp fresh;
    ASSERT_TRUE (fresh.connect (port));
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return (bool) fresh.get (connectionEstablishedId); },
                                           registrationTimeoutMs))
        << "the fresh client was never registered; " << manager.getNumOpenConnections() << " connections open, "
        << "closed silent sockets: " << silent.listClosed (0, silent.size() - 1);
    EXPECT_EQ (manager.getNumOpenConnections(), cap);
    EXPECT_EQ (silent.listClosed (0, silent.size() - 1), "1 2 3 4") << "the oldest silent socket holding a place";
    expectNamedClientsServed();
}

// A flood is served in rounds with the rest of the hub's work in between: a registered client
// asking the hub something meanwhile is answered within a second, as a user would expect.
TEST_F (HubLockoutAfterFlood, ARegisteredBystanderIsAnsweredWithinASecondDuringTheFlood)
{
    // Sanitizers slow the hub's message thread far more than the flooder's writes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double boundMs = 10000.0;
#else
    constexpr double boundMs = 1000.0;
#endif

    port = hub.startAndWaitForPort (startTimeoutMs);
    ASSERT_GE (port, 2) << "the hub published no port; its log:\n"
                        << hub.readLog();

    std::vector<std::unique_ptr<TestClientApp>> named;
    ASSERT_NO_FATAL_FAILURE (connectNamedClients (port, named));

    auto& bystander = *named.front();
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return bystander.has (serverUuidId); }));
    ASSERT_GE (bystander.timeMessageRoundTrip(), 0.0);

    quorvanetest::FloodingPeer flooder;
    ASSERT_TRUE (flooder.start (port));

    double slowest = 0;
    int numAnswers = 0;
    const auto floodEnd = juce::Time::getMillisecondCounter() + (juce::uint32) floodMs;

    while (juce::Time::getMillisecondCounter() < floodEnd)
    {
        const auto roundTrip = bystander.timeMessageRoundTrip (registrationTimeoutMs);
        ASSERT_GE (roundTrip, 0.0) << "no answer during the flood";
        slowest = juce::jmax (slowest, roundTrip);
        ++numAnswers;
    }

    EXPECT_TRUE (flooder.isFlooding()) << "the flood must have gone on while the bystander was answered";
    EXPECT_LT (slowest, boundMs) << "the slowest of " << numAnswers << " answers";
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

// The tests above let a flood end and expect the hub to count the flooder as gone while its
// backlog is still unread. That holds only when the end arrives at once: one queued behind
// the megabytes in the socket's buffers would arrive only once the hub had read them all.
TEST (PeerThatHasGone, AFlooderThatStopsShowsItsEndAtOnceBehindAFullBacklog)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    quorvanetest::FloodingPeer flooder;
    ASSERT_TRUE (flooder.start (listener.getBoundPort()));
    std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());
    ASSERT_NE (accepted, nullptr);

    // Nothing is read here: the flood fills both sides' buffers, and the writer then waits.
    juce::Thread::sleep (500);
    ASSERT_GT (flooder.getNumSent(), 1000);
    flooder.stop();

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (!ZepIPC::FramedConnection::hasPeerEndedItsStream (*accepted) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    EXPECT_TRUE (ZepIPC::FramedConnection::hasPeerEndedItsStream (*accepted));
    EXPECT_GT (unreadBytes (*accepted), 0) << "what the flooder sent must still be unread";
}
