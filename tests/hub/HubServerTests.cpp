// The hub's server inside the test process: start default of the port count, the port-count
// handshake with connected client apps, the refresh of the clients' server information and
// the teardown. Clients talk to the server over TCP on 127.0.0.1.

#include "HubServerFixture.h"
#include "BmidiWrapper.h"

#include <gtest/gtest.h>

#include <cctype>

using quorvanetest::HubServerFixture;
using quorvanetest::runMessageLoopFor;
using quorvanetest::TestClientApp;

namespace
{
const juce::Identifier portSetupRunningId ("PortSetupRunning");
const juce::Identifier portAssignmentDoneId ("PortAssignmentDone");
const juce::Identifier numExistingPortsId ("NumExistingPorts");
const juce::Identifier assignedPortsId ("AssignedPorts");
const juce::Identifier wantedPortsId ("WantedPorts");
const juce::Identifier wantedNumOutputsId ("WantedNumOutputs");
const juce::Identifier numOutputsId ("NumOutputs");

juce::int64 portRange (int first, int last)
{
    juce::uint64 bits = 0;
    for (int p = first; p <= last; ++p)
        bits |= juce::uint64 (1) << (p - 1);
    return (juce::int64) bits;
}

bool waitForValue (TestClientApp& client, const juce::Identifier& key, const juce::var& expected)
{
    return TestClientApp::waitUntil ([&]
                                     { return client.has (key) && client.get (key) == expected; });
}

//==============================================================================
struct StartDefaultCase
{
    const char* name;
    std::vector<const char*> installed; // no JUCE type: the cases outlive JUCE's leak check
    int storedNumOutputs;               // -1: none stored
    int expectedNumOutputs;             // -1: stays unset
};

class StartDefault : public HubServerFixture,
                     public ::testing::WithParamInterface<StartDefaultCase>
{
};

class PortSetup : public HubServerFixture
{
protected:
    /** A server with 16 ports and two registered Micro clients. */
    void startWithTwoClients()
    {
        createApp();
        setPortManagerValue (numOutputsId, 16);
        startServer();
        first = connectClient ("Partiscope Micro");
        second = connectClient ("Partiscope Micro");
        ASSERT_TRUE (first && second);
    }

    void answer (TestClientApp& client) { client.trigger (portAssignmentDoneId); }

    std::unique_ptr<TestClientApp> first, second;
};
} // namespace

TEST_P (StartDefault, ChoosesTheFirstPortCountFromTheInstalledProducts)
{
    const auto& c = GetParam();

    for (const auto& product : c.installed)
        install (product);

    createApp();

    if (c.storedNumOutputs >= 0)
        setPortManagerValue (numOutputsId, c.storedNumOutputs);

    startServer();

    if (c.expectedNumOutputs < 0)
        EXPECT_FALSE (getPortManagerTree().hasProperty (numOutputsId));
    else
        EXPECT_EQ (getNumOutputs(), c.expectedNumOutputs);

    EXPECT_EQ (BmidiWrapper::getNumPorts(), juce::jmax (0, c.expectedNumOutputs));
}

INSTANTIATE_TEST_SUITE_P (HubServer, StartDefault, ::testing::Values (StartDefaultCase{ "the largest block wins", { "Partiscope", "Partiscope Lite" }, -1, 32 }, StartDefaultCase{ "only Micro installed", { "Partiscope Micro" }, -1, 4 }, StartDefaultCase{ "a stored count is kept", { "Partiscope" }, 8, 8 }, StartDefaultCase{ "nothing installed leaves the count unset", {}, -1, -1 }, StartDefaultCase{ "a product of 0 ports writes 0", { "QuorvaneHub" }, -1, 0 }),
                          [] (const ::testing::TestParamInfo<StartDefaultCase>& param)
                          {
                              std::string name;
                              for (const char* c = param.param.name; *c != 0; ++c)
                                  name += std::isalnum ((unsigned char) *c) ? *c : '_';
                              return name;
                          });

TEST_F (PortSetup, WithoutClientsTheWantedCountAppliesAtOnce)
{
    createApp();
    setPortManagerValue (numOutputsId, 16);
    startServer();

    setPortManagerValue (wantedNumOutputsId, 8);
    EXPECT_EQ (getNumOutputs(), 8);
}

TEST_F (PortSetup, WaitsForEveryClientThenChangesTheCountAndClearsTheFlag)
{
    startWithTwoClients();
    first->trigger ("RequestAvailablePorts");
    ASSERT_TRUE (waitForValue (*first, assignedPortsId, portRange (1, 4)));

    setPortManagerValue (wantedNumOutputsId, 32);
    ASSERT_TRUE (waitForValue (*first, portSetupRunningId, true));
    ASSERT_TRUE (waitForValue (*second, portSetupRunningId, true));

    answer (*first);
    runMessageLoopFor (200);
    EXPECT_EQ (getNumOutputs(), 16);

    answer (*second);
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return getNumOutputs() == 32; }));

    for (auto* client : { first.get(), second.get() })
    {
        EXPECT_TRUE (waitForValue (*client, portSetupRunningId, false));
        EXPECT_TRUE (waitForValue (*client, numExistingPortsId, 32));
    }

    EXPECT_EQ ((juce::int64) first->get (assignedPortsId), portRange (1, 4));
}

TEST_F (PortSetup, AClientThatAnswersTwiceCountsOnce)
{
    startWithTwoClients();
    setPortManagerValue (wantedNumOutputsId, 32);
    ASSERT_TRUE (waitForValue (*second, portSetupRunningId, true));

    answer (*first);
    answer (*first);
    runMessageLoopFor (300);
    EXPECT_EQ (getNumOutputs(), 16);

    answer (*second);
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return getNumOutputs() == 32; }));
}

TEST_F (PortSetup, AnAnswerFromAClientThatJoinedLaterDoesNotCount)
{
    startWithTwoClients();
    setPortManagerValue (wantedNumOutputsId, 32);
    ASSERT_TRUE (waitForValue (*second, portSetupRunningId, true));

    auto late = connectClient ("Partiscope Micro");
    ASSERT_NE (late, nullptr);
    answer (*late);
    answer (*first);
    runMessageLoopFor (300);
    EXPECT_EQ (getNumOutputs(), 16);

    answer (*second);
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return getNumOutputs() == 32; }));
}

TEST_F (PortSetup, AClientThatLeavesNoLongerHoldsTheChangeUp)
{
    startWithTwoClients();
    setPortManagerValue (wantedNumOutputsId, 32);
    ASSERT_TRUE (waitForValue (*first, portSetupRunningId, true));

    answer (*first);
    runMessageLoopFor (100);
    second->disconnect();

    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return getNumOutputs() == 32; }));
    EXPECT_TRUE (waitForValue (*first, portSetupRunningId, false));
}

TEST_F (PortSetup, AChangeToTheCurrentCountStillEndsForEveryClient)
{
    startWithTwoClients();
    setPortManagerValue (wantedNumOutputsId, 16);
    ASSERT_TRUE (waitForValue (*first, portSetupRunningId, true));

    answer (*first);
    answer (*second);

    EXPECT_TRUE (waitForValue (*first, portSetupRunningId, false));
    EXPECT_TRUE (waitForValue (*second, portSetupRunningId, false));
    EXPECT_EQ (getNumOutputs(), 16);
}

TEST_F (PortSetup, FewerPortsTakeAwayOnlyThePortsThatAreGone)
{
    startWithTwoClients();
    first->trigger ("RequestAvailablePorts");
    ASSERT_TRUE (waitForValue (*first, assignedPortsId, portRange (1, 4)));
    second->set (wantedPortsId, portRange (9, 12));
    ASSERT_TRUE (waitForValue (*second, assignedPortsId, portRange (9, 12)));

    setPortManagerValue (wantedNumOutputsId, 8);
    ASSERT_TRUE (waitForValue (*second, portSetupRunningId, true));
    answer (*first);
    answer (*second);

    ASSERT_TRUE (waitForValue (*second, numExistingPortsId, 8));
    EXPECT_TRUE (waitForValue (*second, assignedPortsId, 0));
    EXPECT_TRUE (waitForValue (*first, assignedPortsId, portRange (1, 4)));
    EXPECT_TRUE (waitForValue (*first, "FreePorts", portRange (5, 8)));
}

TEST_F (HubServerFixture, ClientsHearOfANewInputDevice)
{
    startServer();
    auto client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);

    // An input appears in the list, as the scanner would add it.
    auto deviceList = getRuntimeTree().getChildWithName ("MidiInputDeviceListProperties");
    ASSERT_TRUE (deviceList.isValid());
    juce::ValueTree device ("MidiDeviceProperties");
    device.setProperty ("Name", "Test Keys", nullptr);
    device.setProperty ("Identifier", "test-keys", nullptr);
    deviceList.appendChild (device, nullptr);

    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return client->get ("AvailableInputDevicesId").toString().contains ("Test Keys"); }));
}

TEST_F (HubServerFixture, AClientChangingItsInputsRefreshesEveryClient)
{
    startServer();
    auto first = connectClient ("Partiscope");
    auto second = connectClient ("Partiscope");
    ASSERT_TRUE (first && second);

    auto appInfo = getRuntimeTree().getChildWithName ("AppInfoProperties");
    const auto changedIdentifier = ((int) appInfo["AppIdentifier"] + 1) & 0xff;
    appInfo.setProperty ("AppIdentifier", changedIdentifier, nullptr);

    first->set ("ActiveInputDevices", "test-keys");

    EXPECT_TRUE (waitForValue (*second, "ServerIdentifier", changedIdentifier));
}

TEST_F (HubServerFixture, QuittingLeavesMinusOneInThePortFileAndClosesEveryConnection)
{
    startServer();
    ASSERT_GE (port, 2);
    auto client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);

    quit();

    const auto portFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quorvane/Quorvane Hub/ipcserver");
    const auto xml = juce::parseXML (portFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("CurrentPort"), -1);
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return !client->isConnected(); }));
}

TEST_F (HubServerFixture, ARegisteredClientsTreeJoinsTheRuntimeClientListAndLeavesIt)
{
    startServer();
    auto clientList = getRuntimeTree().getChildWithName ("ClientListProperties");
    ASSERT_TRUE (clientList.isValid());

    auto client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);
    EXPECT_EQ (clientList.getNumChildren(), 1);
    EXPECT_EQ (app->getServer()->getConnectionManager().getNumRegisteredClients(), 1);

    client->disconnect();
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return clientList.getNumChildren() == 0; }));
    EXPECT_EQ (app->getServer()->getConnectionManager().getNumRegisteredClients(), 0);
}

TEST_F (HubServerFixture, TwoClientsLostInOneTurnEachRemoveTheirOwnRecord)
{
    startServer();
    auto first = connectClient ("Partiscope Micro");
    auto second = connectClient ("Partiscope Micro");
    auto stays = connectClient ("Partiscope Micro");
    ASSERT_TRUE (first && second && stays);

    runMessageLoopFor (100);
    stays->clearReceivedKeys();
    first->disconnect();
    second->disconnect();

    auto& manager = app->getServer()->getConnectionManager();
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return manager.getNumRegisteredClients() == 1; }));
    EXPECT_EQ (getRuntimeTree().getChildWithName ("ClientListProperties").getNumChildren(), 1);

    // The free ports are published to the client that stays, once per lost client at least.
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return stays->countReceived ("FreePorts") >= 2; }));
}

TEST_F (HubServerFixture, TheApplicationKeepsItsUuidInTheSettingsFileAcrossStarts)
{
    createApp();
    EXPECT_EQ (app->getApplicationName(), "Quorvane Hub");
    EXPECT_EQ (app->getApplicationVersion(), "1.1.2");
    EXPECT_FALSE (app->moreThanOneInstanceAllowed());

    const auto settingsFile = tempHome.getAppDataFolder().getChildFile ("Quorvane/Quorvane Hub/AppProperties.properties");
    EXPECT_TRUE (settingsFile.existsAsFile());

    const auto storedUuid = app->getPersistentTree()["AppUuid"].toString();
    EXPECT_EQ (storedUuid.length(), 32);
    EXPECT_EQ (app->getRuntimeTree()["AppUuid"].toString(), storedUuid);
    const auto firstRunUuid = getRuntimeTree().getChildWithName ("AppInfoProperties")["AppUuid"].toString();

    // "--headless" changes nothing: the hub never has a window.
    app->initialise ("--headless");
    EXPECT_EQ (app->getMainWindow(), nullptr);
    quit();

    createApp();
    EXPECT_EQ (app->getPersistentTree()["AppUuid"].toString(), storedUuid);
    EXPECT_EQ (app->getRuntimeTree()["AppUuid"].toString(), storedUuid);
    EXPECT_NE (getRuntimeTree().getChildWithName ("AppInfoProperties")["AppUuid"].toString(), firstRunUuid);
}
