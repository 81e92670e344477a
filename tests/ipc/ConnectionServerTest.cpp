#include "RawPeer.h"
#include "TestSupport.h"
#include "ThreadCpuTime.h"
#include "UniqueTempFolder.h"
#include "ZepIPCConnectionServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>

using namespace ipctest;

namespace
{
// Lets a test choose where the port search starts, so tests never depend on a fixed port.
class TestServer : public ZepIPC::ConnectionServer
{
public:
    TestServer (juce::File file, int firstPortToTry)
        : ConnectionServer (std::move (file), firstPortToTry) {}
    explicit TestServer (juce::File file)
        : ConnectionServer (std::move (file)) {}

    // As every derived server: no accept thread may outlive the most-derived part.
    ~TestServer() override { stopAccepting(); }
};

class ConnectionServerTest : public ::testing::Test
{
protected:
    UniqueTempFolder temp;
    juce::File portFile = temp.getFolder().getChildFile ("Quorvane/Quorvane Hub/ipcserver");

    bool waitForPort (const ZepIPC::ConnectionServer& server, int timeoutMs = 5000)
    {
        return quorvanetest::runMessageLoopUntil ([&]
                                                  { return server.getBoundPort() > 0; },
                                                  timeoutMs);
    }

    bool waitForFileText (const juce::String& text, int timeoutMs = 5000)
    {
        return quorvanetest::runMessageLoopUntil ([&]
                                                  { return portFile.loadFileAsString() == text; },
                                                  timeoutMs);
    }
};

// Records what the server reports; connection made may come from the accept thread.
struct Recorder
{
    explicit Recorder (ZepIPC::ConnectionServer& server)
    {
        server.onConnectionMade = [this] (ZepIPC::Client* c)
        {
            latest = c;
            ++made;
        };
        server.onConnectionLost = [this] (ZepIPC::Client* c, int index)
        {
            lostIndices.add (index);
            lostEndpoints.add (c);
        };
        server.onMessageReceived = [this] (ZepIPC::Client*, const juce::MemoryBlock& m)
        {
            const juce::ScopedLock sl (lock);
            messages.add (m);
        };
    }

    int numMessages()
    {
        const juce::ScopedLock sl (lock);
        return messages.size();
    }

    std::atomic<int> made{ 0 };
    std::atomic<ZepIPC::Client*> latest{ nullptr };
    juce::Array<int> lostIndices;
    juce::Array<ZepIPC::Client*> lostEndpoints;
    juce::CriticalSection lock;
    juce::Array<juce::MemoryBlock> messages;
};

/** Connects as many peers as the server takes; the first numThatSpeak each send a message,
    the others never send a byte. Returns once the server has heard of all of it. */
void fillToTheCap (ZepIPC::ConnectionServer& server, Recorder& recorder, juce::OwnedArray<RawPeer>& peers, int numThatSpeak)
{
    for (int i = 0; i < ZepIPC::ConnectionServer::maxOpenConnections; ++i)
    {
        ASSERT_TRUE (peers.add (new RawPeer())->connect (server.getBoundPort()));

        if (i < numThatSpeak)
        {
            ASSERT_TRUE (peers.getLast()->sendFrame (juce::MemoryBlock ("hello", 5)));
        }
    }

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.made == ZepIPC::ConnectionServer::maxOpenConnections && recorder.numMessages() == numThatSpeak; }));
}
} // namespace

TEST_F (ConnectionServerTest, PortFileBytesForMinusOneAndForABoundPort)
{
    portFile.create();
    ASSERT_TRUE (ZepIPC::ConnectionServer::writePortFile (portFile, -1));
    EXPECT_EQ (portFile.loadFileAsString(), portFileText (-1));

    TestServer server (portFile);
    ASSERT_TRUE (waitForPort (server));
    EXPECT_GE (server.getBoundPort(), ZepIPC::ConnectionServer::firstPort);
    EXPECT_TRUE (waitForFileText (portFileText (server.getBoundPort())));
}

TEST_F (ConnectionServerTest, SearchGoesPastOccupiedPorts)
{
    HeldPorts held (2);
    ASSERT_TRUE (held.isValid());

    TestServer server (portFile, held.getFirstPort());
    ASSERT_TRUE (waitForPort (server));

    EXPECT_GE (server.getBoundPort(), held.getFirstPort() + 2);
    EXPECT_TRUE (waitForFileText (portFileText (server.getBoundPort())));

    RawPeer peer;
    EXPECT_TRUE (peer.connect (server.getBoundPort()));
}

TEST_F (ConnectionServerTest, SearchStopsAt65535PublishesMinusOneAndTriesAgainLater)
{
    HeldPorts held (65535, 1, true);

    if (!held.isValid())
        GTEST_SKIP() << "port 65535 is in use on this machine";

    TestServer server (portFile, 65535);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return server.binderTask != nullptr; }));
    const auto cpuBefore = threadCpuMs (server.binderTask->getThreadId());

    // Nothing can be bound: -1 stays published and the search pauses instead of spinning.
    quorvanetest::runMessageLoopFor (300);
    EXPECT_EQ (server.getBoundPort(), -1);
    EXPECT_EQ (portFile.loadFileAsString(), portFileText (-1));
    EXPECT_LT (threadCpuMs (server.binderTask->getThreadId()) - cpuBefore, 100.0);

    held.release();
    ASSERT_TRUE (waitForPort (server, ZepIPC::ConnectionServer::searchPauseMs + 4000));
    EXPECT_EQ (server.getBoundPort(), 65535);
    EXPECT_TRUE (waitForFileText (portFileText (65535)));
}

// A derived server whose constructor body watches the base: the port must not be bound, nor
// the accept thread running, while this part is still being built.
class ServerWatchingItsOwnConstruction : public ZepIPC::ConnectionServer
{
public:
    explicit ServerWatchingItsOwnConstruction (juce::File file)
        : ConnectionServer (std::move (file))
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 500;

        while (getBoundPort() < 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);

        boundWhileBeingBuilt = getBoundPort() >= 0;
    }

    ~ServerWatchingItsOwnConstruction() override { stopAccepting(); }

    bool boundWhileBeingBuilt = false;
};

TEST_F (ConnectionServerTest, TheServerListensOnlyOnceItIsWhole)
{
    ServerWatchingItsOwnConstruction server (portFile);

    EXPECT_FALSE (server.boundWhileBeingBuilt);
    EXPECT_EQ (portFile.loadFileAsString(), portFileText (-1));

    ASSERT_TRUE (waitForPort (server));
    EXPECT_TRUE (waitForFileText (portFileText (server.getBoundPort())));
}

TEST_F (ConnectionServerTest, EmptyPathWritesNothingAndNeverListens)
{
    TestServer server{ juce::File() };
    quorvanetest::runMessageLoopFor (200);

    EXPECT_EQ (server.getBoundPort(), -1);
    EXPECT_EQ (server.binderTask, nullptr);
}

TEST_F (ConnectionServerTest, DestructionPublishesMinusOne)
{
    {
        TestServer server (portFile);
        ASSERT_TRUE (waitForPort (server));
    }

    EXPECT_EQ (portFile.loadFileAsString(), portFileText (-1));
}

TEST_F (ConnectionServerTest, AFolderInPlaceOfThePortFileIsLeftAlone)
{
    ASSERT_TRUE (portFile.createDirectory());

    {
        TestServer server (portFile);
        ASSERT_TRUE (waitForPort (server));
    }

    EXPECT_TRUE (portFile.isDirectory());
    EXPECT_EQ (portFile.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ConnectionServerTest, TwoLossesInOneTurnEachRemoveTheirOwnEndpoint)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    RawPeer a, b;
    ASSERT_TRUE (a.connect (server.getBoundPort()));
    ASSERT_TRUE (b.connect (server.getBoundPort()));
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.made == 2; }));

    a.close();
    b.close();

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.lostIndices.size() == 2; }));
    quorvanetest::runMessageLoopFor (50);

    // Each step sees the list as it is when it runs: whichever loss is handled first, the
    // second endpoint is at position 0 by then.
    EXPECT_TRUE (recorder.lostIndices[0] == 0 || recorder.lostIndices[0] == 1);
    EXPECT_EQ (recorder.lostIndices[1], 0);
    EXPECT_NE (recorder.lostEndpoints[0], recorder.lostEndpoints[1]);
    EXPECT_EQ (server.clients.size(), 0);
}

TEST_F (ConnectionServerTest, ALossStepPostedBeforeTheServerIsGoneDoesNothing)
{
    auto server = std::make_unique<TestServer> (portFile);
    std::atomic<int> made{ 0 };
    int lost = 0;
    server->onConnectionMade = [&] (ZepIPC::Client*)
    { ++made; };
    server->onConnectionLost = [&] (ZepIPC::Client*, int)
    { ++lost; };
    ASSERT_TRUE (waitForPort (*server));

    RawPeer peer;
    ASSERT_TRUE (peer.connect (server->getBoundPort()));
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return made == 1; }));

    // A plain endpoint hears of the loss on its read thread, which posts the server's step at
    // once; the message loop does not run until the server is gone.
    peer.close();
    juce::Thread::sleep (400);
    server.reset();

    quorvanetest::runMessageLoopFor (100);
    EXPECT_EQ (lost, 0);
}

TEST_F (ConnectionServerTest, MessagesAreHandedToTheOwner)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    RawPeer peer;
    ASSERT_TRUE (peer.connect (server.getBoundPort()));
    ASSERT_TRUE (peer.sendFrame (juce::MemoryBlock ("hello", 5)));

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.numMessages() == 1; }));
    EXPECT_EQ (recorder.messages[0], juce::MemoryBlock ("hello", 5));
}

//==============================================================================
// Whatever a peer sends, only its own connection suffers, and the server goes on serving.
TEST_F (ConnectionServerTest, BadFramingLosesOnlyThatConnection)
{
    struct Case
    {
        const char* name;
        std::function<void (RawPeer&)> send;
    };

    const Case cases[] = {
        { "announced size of 2^31-1 without a body",
          [] (RawPeer& p)
          { p.sendHeader (RawPeer::magic, 0x7fffffff); } },
        { "announced size just above 1 MiB",
          [] (RawPeer& p)
          { p.sendHeader (RawPeer::magic, (juce::uint32) ZepIPC::FramedConnection::maxMessageSize + 1); } },
        { "wrong magic number", [] (RawPeer& p)
          { p.sendHeader (0x12345678, 4); } },
        { "header cut short", [] (RawPeer& p)
          {
              p.sendBytes ("\x2c\x9e\xb4\xf2", 4);
              p.socket.close();
          } },
        { "body cut short", [] (RawPeer& p)
          {
              p.sendHeader (RawPeer::magic, 100);
              p.sendBytes ("0123456789", 10);
              p.socket.close();
          } },
    };

    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto lostBefore = recorder.lostIndices.size();

        RawPeer bad;
        ASSERT_TRUE (bad.connect (server.getBoundPort()));
        c.send (bad);

        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return recorder.lostIndices.size() == lostBefore + 1; },
                                                        3000));
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return server.clients.isEmpty(); },
                                                        1000));

        // The server still accepts and serves a well-behaved peer.
        const auto messagesBefore = recorder.numMessages();
        RawPeer good;
        ASSERT_TRUE (good.connect (server.getBoundPort()));
        ASSERT_TRUE (good.sendFrame (juce::MemoryBlock ("ok", 2)));
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return recorder.numMessages() == messagesBefore + 1; }));
        good.close();
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return server.clients.isEmpty(); },
                                                        3000));
    }
}

TEST_F (ConnectionServerTest, AFrameOfExactly1MiBIsDelivered)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    juce::MemoryBlock big ((size_t) ZepIPC::FramedConnection::maxMessageSize, true);
    RawPeer peer;
    ASSERT_TRUE (peer.connect (server.getBoundPort()));
    ASSERT_TRUE (peer.sendFrame (big));

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.numMessages() == 1; }));
    EXPECT_EQ (recorder.messages[0].getSize(), big.getSize());
    EXPECT_TRUE (recorder.lostIndices.isEmpty());
}

TEST_F (ConnectionServerTest, ConnectionsBeyondTheCapAreClosedAtOnceWhenEveryPeerHasIdentifiedItself)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    // Every peer says something, so each counts as identified.
    juce::OwnedArray<RawPeer> peers;
    fillToTheCap (server, recorder, peers, ZepIPC::ConnectionServer::maxOpenConnections);

    RawPeer extra;
    ASSERT_TRUE (extra.connect (server.getBoundPort()));
    EXPECT_TRUE (extra.waitUntilClosedByServer (3000));
    EXPECT_EQ (server.clients.size(), ZepIPC::ConnectionServer::maxOpenConnections);

    // A slot freed by a lost connection is available again.
    peers.removeLast();
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return server.clients.size() < ZepIPC::ConnectionServer::maxOpenConnections; }));

    RawPeer again;
    ASSERT_TRUE (again.connect (server.getBoundPort()));
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.made == ZepIPC::ConnectionServer::maxOpenConnections + 1; }));
    EXPECT_FALSE (again.waitUntilClosedByServer (200));
}

TEST_F (ConnectionServerTest, AtTheCapTheOldestIdleConnectionMakesRoomForANewcomer)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    // The first peer has spoken; the others never send a byte.
    juce::OwnedArray<RawPeer> peers;
    fillToTheCap (server, recorder, peers, 1);

    // Each newcomer (who then speaks) pushes out the oldest idle peer, never one that has spoken.
    juce::OwnedArray<RawPeer> newcomers;

    for (int i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE (i);
        auto& newcomer = *newcomers.add (new RawPeer());
        ASSERT_TRUE (newcomer.connect (server.getBoundPort()));
        EXPECT_TRUE (peers[i]->waitUntilClosedByServer (3000));
        EXPECT_FALSE (newcomer.waitUntilClosedByServer (200));
        ASSERT_TRUE (newcomer.sendFrame (juce::MemoryBlock ("hi", 2)));
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return recorder.numMessages() == 1 + i; }));
        EXPECT_EQ (server.getNumOpenConnections(), ZepIPC::ConnectionServer::maxOpenConnections);
    }

    for (auto* newcomer : newcomers)
        EXPECT_FALSE (newcomer->waitUntilClosedByServer (50));

    EXPECT_FALSE (peers[0]->waitUntilClosedByServer (100));
}

namespace
{
// A server whose endpoints deliver on the message thread, as the hub's do.
class MessageThreadServer : public TestServer
{
public:
    using TestServer::TestServer;
    ~MessageThreadServer() override { stopAccepting(); }

protected:
    ZepIPC::Client* createNewClient() override { return new ZepIPC::Client (true, {}, false); }
};
} // namespace

// The owner hears of connections on the message thread, which may lag far behind the accept
// thread. Here it hears of nothing at all while the newcomers arrive: this thread is the
// message thread and runs no loop meanwhile. However many newcomers wait in line at the cap,
// each is let in (an idle peer is closed for it) without waiting for the owner.
TEST_F (ConnectionServerTest, AtTheCapNewcomersAreLetInAtOnceWhileTheOwnerLags)
{
    // Generous: what is measured is whether the accept thread waits on the owner, for seconds.
    constexpr int letInWithinMs = 1000;

    struct Case
    {
        const char* name;
        int numNewcomers;
    };

    const Case cases[] = { { "one newcomer", 1 }, { "four newcomers in line", 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MessageThreadServer server (portFile);
        Recorder recorder (server);
        ASSERT_TRUE (waitForPort (server));

        juce::OwnedArray<RawPeer> peers;
        fillToTheCap (server, recorder, peers, 0);

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) letInWithinMs;
        juce::OwnedArray<RawPeer> newcomers;

        for (int i = 0; i < c.numNewcomers; ++i)
            ASSERT_TRUE (newcomers.add (new RawPeer())->connect (server.getBoundPort()));

        // The oldest idle peers make room, one per newcomer.
        for (int i = 0; i < c.numNewcomers; ++i)
        {
            const auto left = (int) deadline - (int) juce::Time::getMillisecondCounter();
            EXPECT_TRUE (peers[i]->waitUntilClosedByServer (juce::jmax (left, 1)))
                << "newcomer " << i + 1 << " was not let in within " << letInWithinMs << " ms";
        }

        for (auto* newcomer : newcomers)
            EXPECT_FALSE (newcomer->waitUntilClosedByServer (1));
    }
}

// At the cap, the connection closed for a newcomer is chosen from the places the owner has
// marked: the oldest unidentified one holding a place, else the oldest unidentified one. It is
// marked with the newcomer's admission number before it is closed, and the newcomer before the
// owner hears of it; no other connection is marked.
TEST_F (ConnectionServerTest, AtTheCapTheConnectionClosedHoldsOneOfTheOwnersPlacesWhenOneDoes)
{
    struct Case
    {
        const char* name;
        std::vector<int> holdingPlaces;
        int closed;
    };

    const Case cases[] = {
        { "no idle peer holds a place: the oldest idle one", {}, 1 },
        { "idle peers hold places: the oldest of them", { 40, 20 }, 20 },
        { "only the peer that spoke holds a place: the oldest idle one", { 0 }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestServer server (portFile);
        Recorder recorder (server);
        ASSERT_TRUE (waitForPort (server));

        // The first peer has spoken; the others never send a byte.
        juce::OwnedArray<RawPeer> peers;
        fillToTheCap (server, recorder, peers, 1);

        {
            const juce::ScopedLock sl (server.clients.getLock());

            for (auto index : c.holdingPlaces)
                server.clients.getUnchecked (index)->setHoldsOwnersPlace (true);
        }

        const auto countMarked = [&]
        {
            const juce::ScopedLock sl (server.clients.getLock());
            return (int) std::count_if (server.clients.begin(), server.clients.end(), [] (auto* endpoint)
                                        { return endpoint->getAdmissionAtTheCap() != 0 || endpoint->getAdmissionClosedFor() != 0; });
        };

        EXPECT_EQ (countMarked(), 0);

        // Listed until its loss is handled here, on this thread.
        auto* toBeClosed = server.clients[c.closed];
        RawPeer newcomer;
        ASSERT_TRUE (newcomer.connect (server.getBoundPort()));
        ASSERT_TRUE (peers[c.closed]->waitUntilClosedByServer (3000));
        const auto admission = toBeClosed->getAdmissionClosedFor();
        EXPECT_NE (admission, 0u);

        // Its loss is waited for, not its absence from the list: once deleted, its address may
        // come back as the newcomer's when the accept thread builds that one later.
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return recorder.made == ZepIPC::ConnectionServer::maxOpenConnections + 1 && recorder.lostEndpoints.contains (toBeClosed); }));
        EXPECT_EQ (recorder.latest.load()->getAdmissionAtTheCap(), admission);
        EXPECT_EQ (countMarked(), 1) << "only the newcomer, once the closed one has gone";

        EXPECT_EQ (server.getNumOpenConnections(), ZepIPC::ConnectionServer::maxOpenConnections) << "one closed, no more";
        EXPECT_FALSE (newcomer.waitUntilClosedByServer (100));
    }
}

// The owner gives away the place of a connection whose peer has left, but keeps the place of
// one closed for a newcomer at the cap for that newcomer. The accept thread may close one while
// the owner is looking at it, and the owner must not take it for one whose peer left.
TEST_F (ConnectionServerTest, AConnectionClosedForANewcomerWhileJudgedIsNotTakenForOneWhosePeerLeft)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    // Idle peers: the oldest is closed for the newcomer. Their endpoints stay listed, as their
    // losses are handled on this thread, which runs no loop here.
    juce::OwnedArray<RawPeer> peers;
    fillToTheCap (server, recorder, peers, 0);
    auto* oldest = server.clients[0];
    auto* leaving = server.clients[1];

    RawPeer newcomer;
    bool closedWhileJudged = false;
    ZepIPC::Client::whileJudgingWhetherGoneForTests = [&] (const ZepIPC::Client& judged)
    {
        if (&judged == oldest && !closedWhileJudged)
            closedWhileJudged = newcomer.connect (server.getBoundPort()) && peers[0]->waitUntilClosedByServer (3000);
    };

    struct HookRemover
    {
        ~HookRemover() { ZepIPC::Client::whileJudgingWhetherGoneForTests = nullptr; }
    } hookRemover;

    EXPECT_FALSE (oldest->hasGoneOnItsOwn()) << "closed for the newcomer while judged";
    ASSERT_TRUE (closedWhileJudged);
    EXPECT_FALSE (oldest->hasGoneOnItsOwn()) << "closed for the newcomer";

    // One whose peer has left is told apart.
    peers[1]->close();
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;

    while (!leaving->hasGoneOnItsOwn() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    EXPECT_TRUE (leaving->hasGoneOnItsOwn());
}

TEST_F (ConnectionServerTest, AConnectionWhosePeerHasGoneNoLongerCounts)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    // A burst of short connections, none of which waits for its loss to be handled.
    for (int i = 0; i < 200; ++i)
    {
        RawPeer shortLived;
        ASSERT_TRUE (shortLived.connect (server.getBoundPort()));
        ASSERT_TRUE (shortLived.sendFrame (juce::MemoryBlock ("x", 1)));
    }

    // Without letting the message thread handle a single loss, every place is free again.
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;

    while ((recorder.made < 200 || server.getNumOpenConnections() > 0) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    EXPECT_EQ (recorder.made, 200);

    EXPECT_EQ (server.getNumOpenConnections(), 0);

    RawPeer next;
    ASSERT_TRUE (next.connect (server.getBoundPort()));
    EXPECT_FALSE (next.waitUntilClosedByServer (300)) << "the next client is served at once";
}

TEST_F (ConnectionServerTest, APeerThatHasGoneBeforeItIsAcceptedGetsNoEndpoint)
{
    // The accept thread waits on the first peer while the others connect and go. The events
    // outlive the server, whose accept thread may still be in the hook when a check fails.
    juce::WaitableEvent holding, release;
    std::atomic<int> built{ 0 };
    ZepIPC::ConnectionServer::beforeBuildingEndpointForTests = [&] (ZepIPC::ConnectionServer&)
    {
        if (built++ == 0)
        {
            holding.signal();
            release.wait (5000);
        }
    };

    TestServer server (portFile);
    Recorder recorder (server);

    struct HookRemover
    {
        juce::WaitableEvent& release;
        ~HookRemover()
        {
            ZepIPC::ConnectionServer::beforeBuildingEndpointForTests = nullptr;
            release.signal();
        }
    } hookRemover{ release };

    ASSERT_TRUE (waitForPort (server));

    RawPeer first;
    ASSERT_TRUE (first.connect (server.getBoundPort()));
    EXPECT_TRUE (holding.wait (5000));

    struct Case
    {
        const char* name;
        bool reset;
    };

    const Case cases[] = { { "closed in order", false }, { "reset", true } };
    RawPeer gone[2];

    for (size_t i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (gone[i].connect (server.getBoundPort())) << cases[i].name;

        if (cases[i].reset)
        {
            const linger resetOnClose{ 1, 0 };
            ::setsockopt (gone[i].socket.getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof (resetOnClose));
        }

        gone[i].close();
    }

    release.signal();

    RawPeer next;
    ASSERT_TRUE (next.connect (server.getBoundPort()));
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.made == 2; }));
    quorvanetest::runMessageLoopFor (100);

    EXPECT_EQ (recorder.made, 2) << "only the first and the next peer are there";
    EXPECT_EQ (server.clients.size(), 2);
    EXPECT_FALSE (next.waitUntilClosedByServer (100));
}

TEST_F (ConnectionServerTest, WritingToAClosedPeerIsALostConnectionNotACrash)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    RawPeer peer;
    ASSERT_TRUE (peer.connect (server.getBoundPort()));
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.latest != nullptr; }));

    auto* client = recorder.latest.load();
    peer.close();

    // The first writes may still land in the socket buffer; later ones meet the closed peer.
    juce::MemoryBlock block (64 * 1024, true);
    bool failed = false;

    for (int i = 0; i < 100 && !failed && recorder.lostIndices.isEmpty(); ++i)
        failed = !client->sendMessage (block);

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.lostIndices.size() == 1; }));
}

TEST_F (ConnectionServerTest, ASendThatStallsDropsTheConnection)
{
    TestServer server (portFile);
    Recorder recorder (server);
    ASSERT_TRUE (waitForPort (server));

    RawPeer sleeper; // never reads
    ASSERT_TRUE (sleeper.connect (server.getBoundPort()));
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.latest != nullptr; }));

    // Fill the socket buffers until one send cannot finish; it gives up after the stall limit.
    juce::MemoryBlock block ((size_t) ZepIPC::FramedConnection::maxMessageSize, true);
    bool sent = true;
    double failedAfterMs = 0;

    for (int i = 0; i < 200 && sent; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        sent = recorder.latest.load()->sendMessage (block);
        failedAfterMs = juce::Time::getMillisecondCounterHiRes() - start;
    }

    ASSERT_FALSE (sent);
    EXPECT_LT (failedAfterMs, ZepIPC::FramedConnection::sendStallLimitMs + 3000.0);
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recorder.lostIndices.size() == 1; }));
}

//==============================================================================
// JUCE's Linux loop takes posted messages until none is left before it turns to anything
// else. A peer whose messages each keep the message thread busy for a while must not keep the
// queue full for as long as its backlog lasts: the loop (the display's events, a caller's time
// limit) gets its turns while the backlog is worked off.
TEST_F (ConnectionServerTest, AFloodingPeerLeavesTheMessageLoopItsTurns)
{
    constexpr int numFrames = 1000;
    MessageThreadServer server (portFile);
    std::atomic<int> delivered{ 0 };
    server.onMessageReceived = [&] (ZepIPC::Client*, const juce::MemoryBlock&)
    {
        ++delivered;
        juce::Thread::sleep (1);
    };
    ASSERT_TRUE (waitForPort (server));

    // Far more than the connection's bound of undelivered messages, all in the socket at once.
    RawPeer peer;
    ASSERT_TRUE (peer.connect (server.getBoundPort()));

    for (int i = 0; i < numFrames; ++i)
        ASSERT_TRUE (peer.sendFrame (juce::MemoryBlock ("change", 6)));

    int turnsDuringTheBacklog = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    while (delivered < numFrames && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        if (delivered > 0 && delivered < numFrames)
            ++turnsDuringTheBacklog;
    }

    ASSERT_EQ (delivered, numFrames);
    EXPECT_GE (turnsDuringTheBacklog, 5) << "the message loop got no turn until the whole backlog was delivered";
}

// The owner's onConnectionMade runs on the accept thread and may take its time: a server ended
// meanwhile waits for it, and never stops the thread by force, which would abort the program. In
// a child process, so that such an abort fails the test.
TEST_F (ConnectionServerTest, AServerEndedWhileASlowMadeHandlerRunsWaitsForIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            constexpr int handlerMs = 5000;
            std::atomic<bool> entered { false };
            std::atomic<bool> returned { false };
            auto server = std::make_unique<TestServer> (portFile);
            server->onConnectionMade = [&] (ZepIPC::Client*)
            {
                entered = true;
                juce::Thread::sleep (handlerMs);
                returned = true;
            };

            RawPeer peer;
            const auto reached = waitForPort (*server) && peer.connect (server->getBoundPort())
                                 && quorvanetest::runMessageLoopUntil ([&] { return entered.load(); });
            server.reset();
            std::fprintf (stderr, "reached the handler: %d, it returned: %d\n", (int) reached, (int) returned.load());
            std::_Exit (reached && returned && ! ::testing::Test::HasFailure() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0),
        "");
}
