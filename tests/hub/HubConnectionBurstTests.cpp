// Peers that connect and go at once, half of them with a reset, must neither take a later
// client app's place nor cost a registered client its connection: a burst of them against the
// built hub, and a single loss not yet handled when a newcomer arrives, in this process.

#include "HubProcess.h"
#include "HubServerFixture.h"
#include "HubTestKeys.h"
#include "TestClientApp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace quorvanetest::keys;
using quorvanetest::HubProcess;
using quorvanetest::TestClientApp;

namespace
{
constexpr int startTimeoutMs = 15000;
constexpr int registrationTimeoutMs = 1000;

/** Plain sockets to the hub that say nothing and close together, every other one with a reset
    (SO_LINGER on, time 0) instead of an orderly close. */
class ConnectionBurst
{
public:
    explicit ConnectionBurst (int portToUse)
        : port (portToUse)
    {
    }

    ~ConnectionBurst() { closeAll(); }

    /** Opens count connections; false when one cannot connect. */
    bool open (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto handle = connectOne();

            if (handle < 0)
                return false;

            handles.push_back (handle);
        }

        return true;
    }

    void closeAll()
    {
        for (size_t i = 0; i < handles.size(); ++i)
        {
            if (i % 2 == 1)
            {
                const linger reset{ 1, 0 };
                ::setsockopt (handles[i], SOL_SOCKET, SO_LINGER, &reset, sizeof (reset));
            }

            ::close (handles[i]);
        }

        handles.clear();
    }

private:
    int connectOne() const
    {
        const auto handle = ::socket (AF_INET, SOCK_STREAM, 0);

        if (handle < 0)
            return -1;

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (::connect (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (handle);
            return -1;
        }

        return handle;
    }

    const int port;
    std::vector<int> handles;
};

class HubConnectionBurst : public quorvanetest::TempHomeTest
{
protected:
    HubProcess hub;
    int port = 0;
};

using HubRegistration = quorvanetest::HubServerFixture;
} // namespace

TEST_F (HubConnectionBurst, TheNextClientIsRegisteredAndTheRegisteredOneStaysConnected)
{
    constexpr int rounds = 20;
    constexpr int burstSize = 200;
    constexpr int batchSize = 20;

    port = hub.startAndWaitForPort (startTimeoutMs);
    ASSERT_GE (port, 2) << "the hub published no port; its log:\n"
                        << hub.readLog();

    auto registered = TestClientApp::connectAndRegister (port, "Partiscope");
    ASSERT_NE (registered, nullptr);

    for (int round = 0; round < rounds; ++round)
    {
        ConnectionBurst burst (port);

        for (int opened = 0; opened < burstSize; opened += batchSize)
            ASSERT_TRUE (burst.open (batchSize)) << "round " << round;

        burst.closeAll();

        TestClientApp next;
        ASSERT_TRUE (next.connect (port)) << "round " << round;
        EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                               { return (bool) next.get (connectionEstablishedId); },
                                               registrationTimeoutMs))
            << "round " << round << ": the client after the burst was never registered";

        next.disconnect();
        ASSERT_TRUE (registered->isConnected()) << "round " << round;
    }

    // Still served, not merely still open.
    EXPECT_GE (registered->timeMessageRoundTrip(), 0.0);
}

TEST_F (HubRegistration, ANewcomerTakesThePlaceOfAClientWhoseLossIsNotYetHandled)
{
    startServer();
    auto& manager = app->getServer()->getConnectionManager();
    std::vector<std::unique_ptr<TestClientApp>> clients;

    for (int i = 0; i < QuorvaneConnectionManager::maxRegisteredClients; ++i)
    {
        clients.push_back (connectClient());
        ASSERT_NE (clients.back(), nullptr) << "client " << i;
    }

    // The first client goes and a newcomer connects before this thread, the hub's message
    // thread, has handled either.
    auto* leaving = manager.clients.getFirst();
    clients.front()->disconnect();
    TestClientApp newcomer;
    ASSERT_TRUE (newcomer.connect (port));

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    // The accept thread adds the newcomer's endpoint meanwhile: read the list under its lock.
    const auto numEndpoints = [&]
    {
        const juce::ScopedLock sl (manager.clients.getLock());
        return manager.clients.size();
    };

    while ((leaving->isConnected() || numEndpoints() <= QuorvaneConnectionManager::maxRegisteredClients) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    ASSERT_FALSE (leaving->isConnected());

    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return (bool) newcomer.get (connectionEstablishedId); },
                                           registrationTimeoutMs));
    EXPECT_EQ (manager.getNumRegisteredClients(), QuorvaneConnectionManager::maxRegisteredClients);
}
