// The hub's server inside the test process: start default of the port count, the port-count
// handshake with connected client apps, the refresh of the clients' server information and
// the teardown. Clients talk to the server over TCP on 127.0.0.1.

#include "HubServerFixture.h"
#include "BmidiTestHooks.h"
#include "BmidiWrapper.h"
#include "HubFiles.h"
#include "FloodingPeer.h"
#include "HubTestKeys.h"
#include "MidiInputTestHooks.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace quorvanetest::keys;
using quorvanetest::HubServerFixture;
using quorvanetest::portRange;
using quorvanetest::runMessageLoopFor;
using quorvanetest::TestClientApp;

namespace
{
/** A case's name as a test name: letters and digits, '_' for anything else. */
template <typename Case>
std::string nameOfCase (const ::testing::TestParamInfo<Case>& param)
{
    std::string name;
    for (const char* c = param.param.name; *c != 0; ++c)
        name += std::isalnum ((unsigned char) *c) ? *c : '_';
    return name;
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
        startServer (16);
        first = connectClient ("Partiscope Micro");
        second = connectClient ("Partiscope Micro");
        ASSERT_TRUE (first && second);
    }

    /** Asks for a port count and waits until both clients hear that a setup runs. */
    void askForPortCount (int numOutputs)
    {
        setPortManagerValue (wantedNumOutputsId, numOutputs);
        ASSERT_TRUE (first->waitForValue (portSetupRunningId, true));
        ASSERT_TRUE (second->waitForValue (portSetupRunningId, true));
    }

    void answer (TestClientApp& client) { client.trigger (portAssignmentDoneId); }

    /** The 16 ports stay until the second client answers; its answer brings the change to 32. */
    void expectTheSecondAnswerToCompleteTheChange()
    {
        runMessageLoopFor (300);
        EXPECT_EQ (getNumOutputs(), 16) << "the count changed before every client answered";

        answer (*second);
        ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                               { return getNumOutputs() == 32; }));
    }

    std::unique_ptr<TestClientApp> first, second;
};
} // namespace

TEST_P (StartDefault, ChoosesTheFirstPortCountFromTheInstalledProducts)
{
    const auto& c = GetParam();

    for (const auto& product : c.installed)
        install (product);

    startServer (c.storedNumOutputs);

    if (c.expectedNumOutputs < 0)
        EXPECT_FALSE (getPortManagerTree().hasProperty (numOutputsId));
    else
        EXPECT_EQ (getNumOutputs(), c.expectedNumOutputs);

    EXPECT_EQ (BmidiWrapper::getNumPorts(), juce::jmax (0, c.expectedNumOutputs));
}

INSTANTIATE_TEST_SUITE_P (HubServer, StartDefault, ::testing::Values (StartDefaultCase{ "the largest block wins", { "Partiscope", "Partiscope Lite" }, -1, 32 }, StartDefaultCase{ "only Micro installed", { "Partiscope Micro" }, -1, 4 }, StartDefaultCase{ "a stored count is kept", { "Partiscope" }, 8, 8 }, StartDefaultCase{ "nothing installed leaves the count unset", {}, -1, -1 }, StartDefaultCase{ "a product of 0 ports writes 0", { "QuorvaneHub" }, -1, 0 }),
                          nameOfCase<StartDefaultCase>);

TEST_F (PortSetup, WithoutClientsTheWantedCountAppliesAtOnce)
{
    startServer (16);

    setPortManagerValue (wantedNumOutputsId, 8);
    EXPECT_EQ (getNumOutputs(), 8);
}

TEST_F (PortSetup, WaitsForEveryClientThenChangesTheCountAndClearsTheFlag)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoClients());
    ASSERT_TRUE (first->requestPorts (portRange (1, 4)));

    ASSERT_NO_FATAL_FAILURE (askForPortCount (32));
    answer (*first);
    ASSERT_NO_FATAL_FAILURE (expectTheSecondAnswerToCompleteTheChange());

    for (auto* client : { first.get(), second.get() })
    {
        EXPECT_TRUE (client->waitForValue (portSetupRunningId, false));
        EXPECT_TRUE (client->waitForValue (numExistingPortsId, 32));
    }

    EXPECT_EQ (first->getPorts (assignedPortsId), portRange (1, 4));
}

TEST_F (PortSetup, AClientThatAnswersTwiceCountsOnce)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoClients());
    ASSERT_NO_FATAL_FAILURE (askForPortCount (32));

    answer (*first);
    answer (*first);
    ASSERT_NO_FATAL_FAILURE (expectTheSecondAnswerToCompleteTheChange());
}

TEST_F (PortSetup, AnAnswerFromAClientThatJoinedLaterDoesNotCount)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoClients());
    ASSERT_NO_FATAL_FAILURE (askForPortCount (32));

    auto late = connectClient ("Partiscope Micro");
    ASSERT_NE (late, nullptr);
    answer (*late);
    answer (*first);
    ASSERT_NO_FATAL_FAILURE (expectTheSecondAnswerToCompleteTheChange());
}

TEST_F (PortSetup, AClientThatLeavesNoLongerHoldsTheChangeUp)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoClients());
    ASSERT_NO_FATAL_FAILURE (askForPortCount (32));

    answer (*first);
    runMessageLoopFor (100);
    second->disconnect();

    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return getNumOutputs() == 32; }));
    EXPECT_TRUE (first->waitForValue (portSetupRunningId, false));
}

TEST_F (PortSetup, AChangeToTheCurrentCountStillEndsForEveryClient)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoClients());
    ASSERT_NO_FATAL_FAILURE (askForPortCount (16));

    answer (*first);
    answer (*second);

    EXPECT_TRUE (first->waitForValue (portSetupRunningId, false));
    EXPECT_TRUE (second->waitForValue (portSetupRunningId, false));
    EXPECT_EQ (getNumOutputs(), 16);
}

TEST_F (PortSetup, PortsAClientClaimsInItsOwnTreeDoNotSurviveTheChange)
{
    // The claimer registers first, so it would be assigned again first.
    ASSERT_NO_FATAL_FAILURE (startWithTwoClients());
    auto& claimer = *first;
    auto& holder = *second;
    ASSERT_TRUE (holder.requestPorts (portRange (1, 4)));

    // The claimer writes the holder's ports into its own tree; the hub goes by its own record.
    claimer.set (assignedPortsId, portRange (1, 4));
    runMessageLoopFor (100);

    ASSERT_NO_FATAL_FAILURE (askForPortCount (32));
    answer (claimer);
    answer (holder);
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return getNumOutputs() == 32; }));
    ASSERT_TRUE (holder.waitForValue (portSetupRunningId, false));

    // The claimer never held ports, so it is searched a block of its own after the holder's.
    EXPECT_TRUE (claimer.waitForValue (assignedPortsId, portRange (5, 8)));
    EXPECT_TRUE (holder.waitForValue (assignedPortsId, portRange (1, 4)));
    EXPECT_TRUE (holder.waitForValue (freePortsId, portRange (9, 32)));
    EXPECT_EQ ((claimer.getPorts (assignedPortsId) & holder.getPorts (assignedPortsId)), 0);
}

TEST_F (PortSetup, TheLastPendingClientLeavingAppliesTheCount)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoClients());
    ASSERT_NO_FATAL_FAILURE (askForPortCount (32));

    first->disconnect();
    runMessageLoopFor (200);
    EXPECT_EQ (getNumOutputs(), 16) << "the client that stays has not answered yet";

    second->disconnect();
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return getNumOutputs() == 32; }));
    EXPECT_FALSE (app->getServer()->getConnectionManager().isPortSetupRunning());
}

TEST_F (PortSetup, FewerPortsTakeAwayOnlyThePortsThatAreGone)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoClients());
    ASSERT_TRUE (first->requestPorts (portRange (1, 4)));
    second->set (wantedPortsId, portRange (9, 12));
    ASSERT_TRUE (second->waitForValue (assignedPortsId, portRange (9, 12)));

    ASSERT_NO_FATAL_FAILURE (askForPortCount (8));
    answer (*first);
    answer (*second);

    ASSERT_TRUE (second->waitForValue (numExistingPortsId, 8));
    EXPECT_TRUE (second->waitForValue (assignedPortsId, 0));
    EXPECT_TRUE (first->waitForValue (assignedPortsId, portRange (1, 4)));
    EXPECT_TRUE (first->waitForValue (freePortsId, portRange (5, 8)));
}

TEST_F (HubServerFixture, ClientsHearOfInputDevicesAddedHiddenAndRemoved)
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

    // The hub writes the client's tree within the change itself (the device scanner's own
    // passes refresh the clients too, so only this shows the handler of each change).
    const auto hubSideClient = getRuntimeTree().getChildWithName ("ClientListProperties").getChild (0);
    const auto hubSideText = [&]
    { return hubSideClient[availableInputDevicesId].toString(); };
    const auto devicesText = [&]
    { return client->get (availableInputDevicesId).toString(); };

    EXPECT_TRUE (hubSideText().contains ("Test Keys")) << hubSideText();
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return devicesText().contains ("Test Keys"); }));

    // A device hidden, then unplugged: the clients hear of each change.
    device.setProperty ("IsHidden", true, nullptr);
    EXPECT_TRUE (hubSideText().contains ("IsHidden=\"1\"")) << hubSideText();
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return devicesText().contains ("IsHidden=\"1\""); }))
        << devicesText();

    deviceList.removeChild (device, nullptr);
    EXPECT_FALSE (hubSideText().contains ("Test Keys")) << hubSideText();
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return !devicesText().contains ("Test Keys"); }))
        << devicesText();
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

    first->set (activeInputDevicesId, "test-keys");

    // The refresh runs within the change itself, so the second client's tree in the hub holds
    // the new identifier as soon as the first client's change has arrived (the device
    // scanner's passes refresh the clients too, but only about once a second).
    const auto clientList = getRuntimeTree().getChildWithName ("ClientListProperties");
    ASSERT_EQ (clientList.getNumChildren(), 2);
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return clientList.getChild (0)[activeInputDevicesId].toString() == "test-keys"; }));
    EXPECT_EQ ((int) clientList.getChild (1)[serverIdentifierId], changedIdentifier);

    EXPECT_TRUE (second->waitForValue (serverIdentifierId, changedIdentifier));
}

// A client has the changes it sent already: the hub sends back only what they cause. Sent back
// too, every change of a flooding client would queue one message for it, and a client that a
// busy machine leaves behind in reading for a moment would be dropped for that queue.
TEST_F (HubServerFixture, AClientHearsWhatItsChangeCausesButNotTheChangeItself)
{
    startServer();
    auto client = connectClient ("Partiscope");
    ASSERT_TRUE (client);

    auto appInfo = getRuntimeTree().getChildWithName ("AppInfoProperties");
    const auto changedIdentifier = ((int) appInfo["AppIdentifier"] + 1) & 0xff;
    appInfo.setProperty ("AppIdentifier", changedIdentifier, nullptr);
    client->clearReceivedKeys();

    client->set (activeInputDevicesId, "test-keys");
    ASSERT_TRUE (client->waitForValue (serverIdentifierId, changedIdentifier)) << "the refresh that the change causes is sent";

    // The answer is sent in a later turn than anything the change caused.
    ASSERT_GE (client->timeMessageRoundTrip(), 0.0);
    EXPECT_EQ (client->countReceived (activeInputDevicesId), 0) << "keys received: " << client->getReceivedKeys().joinIntoString (" ");
}

TEST_F (HubServerFixture, QuittingLeavesMinusOneInThePortFileAndClosesEveryConnection)
{
    startServer();
    ASSERT_GE (port, 2);
    auto client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);

    quit();

    ASSERT_TRUE (quorvanetest::getHubPortFile().existsAsFile());
    EXPECT_EQ (quorvanetest::readPublishedPort(), -1);
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return !client->isConnected(); }));
}

TEST_F (HubServerFixture, QuittingFirstEndsTheNotesHeldThroughTheMergerAndANumberedPort)
{
    using Bytes = std::vector<juce::uint8>;
    namespace Inputs = Quorvane::MidiInputTestHooks;
    Inputs::removeAllInputs();
    Inputs::addInput ("Quit Keys", "quit-keys");
    startServer (8);

    auto& deviceList = app->getServer()->getDeviceList();
    deviceList.getScanner().scanDevices();
    deviceList.listProperties.getDevice (juce::MidiDeviceInfo ({}, "quit-keys"))
        .state.setProperty (Quorvane::MidiDeviceProperties::AddToMergerId, true, nullptr);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                    { return Inputs::getNumStartedHandles ("quit-keys") == 1; },
                                                    5000));

    const auto port05 = Quorvane::makeNumberedPortName (5);
    Bmidi::TestHooks::SourceRecorder merged (Quorvane::MergerDeviceName), out05 (port05);
    Inputs::inject ("quit-keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    Inputs::inject ("quit-keys", juce::MidiMessage::controllerEvent (1, 64, 127));
    const Bytes heldOn05 { 0x92, 67, 90 };
    ASSERT_TRUE (Bmidi::sendToDestination (port05, heldOn05.data(), 3));
    ASSERT_TRUE (Inputs::waitUntilDelivered());
    ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());
    ASSERT_TRUE (merged.waitForPackets (2));

    quit();
    Inputs::removeAllInputs();

    EXPECT_EQ (merged.getPackets(), (std::vector<Bytes> { { 0x90, 60, 100 }, { 0xb0, 64, 127 }, { 0x80, 60, 0 }, { 0xb0, 64, 0 } }));
    EXPECT_EQ (out05.getPackets(), (std::vector<Bytes> { heldOn05, { 0x82, 67, 0 } }));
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

    // The free ports are published to the client that stays, at most once per turn of the
    // message loop: both losses may be told in one publication.
    EXPECT_TRUE (stays->waitForReceived (freePortsId, 1));
}

TEST_F (HubServerFixture, ABystanderIsAnsweredQuicklyWhileAnotherClientFloodsTheHub)
{
    startServer (16);

    // Every registered client hears each republication of the free ports.
    std::vector<std::unique_ptr<TestClientApp>> others;

    for (int i = 0; i < 5; ++i)
    {
        others.push_back (connectClient ("Partiscope Micro"));
        ASSERT_NE (others.back(), nullptr);
    }

    auto bystander = connectClient ("Partiscope Micro");
    ASSERT_NE (bystander, nullptr);
    ASSERT_TRUE (bystander->waitUntil ([&]
                                       { return bystander->has (serverUuidId); }));
    ASSERT_GE (bystander->timeMessageRoundTrip(), 0.0);

    // Sanitizers slow the hub's message thread far more than the flooder's writes, and on a
    // small machine the tests beside this one take their share of the processors as well.
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double boundMs = 60000.0;
   #else
    constexpr double boundMs = 3000.0;
   #endif

    // The flood is under way once thousands of changes have gone out: how soon that is depends
    // on how fast the hub works them off, which a busy small machine slows down.
    quorvanetest::FloodingPeer flooder;
    ASSERT_TRUE (flooder.start (port));
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return flooder.getNumSent() > 20000; },
                                           (int) boundMs + 10000));

    // A generous bound: without a limit no answer came within two minutes.
    double slowest = 0;

    for (int i = 0; i < 5; ++i)
    {
        const auto roundTrip = bystander->timeMessageRoundTrip (20000);
        ASSERT_GE (roundTrip, 0.0) << "no answer during the flood";
        slowest = juce::jmax (slowest, roundTrip);
    }

    EXPECT_LT (slowest, boundMs);
    EXPECT_TRUE (flooder.isFlooding()) << "the flood must have gone on while the bystander was answered";
    flooder.stop();
}

TEST_F (HubServerFixture, TheApplicationKeepsItsUuidInTheSettingsFileAcrossStarts)
{
    createApp();
    EXPECT_EQ (app->getApplicationName(), "Quorvane Hub");
    EXPECT_EQ (app->getApplicationVersion(), "1.1.2");
    EXPECT_FALSE (app->moreThanOneInstanceAllowed());
    EXPECT_FALSE (quorvanetest::getHubSettingsFile().exists()) << "a hub that JUCE turns away as a second instance must touch no file";

    // "--headless" changes nothing: the hub never has a window.
    app->initialise ("--headless");
    EXPECT_EQ (app->getMainWindow(), nullptr);
    // The first save of a new file is made on the save thread, shortly after the start.
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                    { return quorvanetest::getHubSettingsFile().existsAsFile(); }));

    const auto storedUuid = app->getPersistentTree()["AppUuid"].toString();
    EXPECT_EQ (storedUuid.length(), 32);
    EXPECT_EQ (app->getRuntimeTree()["AppUuid"].toString(), storedUuid);
    const auto firstRunUuid = getRuntimeTree().getChildWithName ("AppInfoProperties")["AppUuid"].toString();
    quit();

    createApp();
    app->initialise ({});
    EXPECT_EQ (app->getPersistentTree()["AppUuid"].toString(), storedUuid);
    EXPECT_EQ (app->getRuntimeTree()["AppUuid"].toString(), storedUuid);
    EXPECT_NE (getRuntimeTree().getChildWithName ("AppInfoProperties")["AppUuid"].toString(), firstRunUuid);
}

namespace
{
/** The settings file as the hub stored it last, or an invalid tree. */
juce::ValueTree readStoredSettings()
{
    juce::MemoryBlock data;
    quorvanetest::getHubSettingsFile().loadFileAsData (data);
    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}

struct QuitCase
{
    const char* name;
    bool clientNeverAnswers; // the change waits for it when the hub quits
    bool waitForTheSave;     // the settings file holds the change before the quit
    int pauseBeforeQuitMs;
};

class QuitAfterAChange : public HubServerFixture,
                         public ::testing::WithParamInterface<QuitCase>
{
protected:
    /** What the tray writes when the user picks 32 ports and switches the merger off. */
    void chooseThirtyTwoPortsAndSwitchTheMergerOff()
    {
        setPortManagerValue ("PortConfiguration", "Partiscope (1x32 Ports)");
        setPortManagerValue (wantedNumOutputsId, 32);
        app->getPersistentTree().getChildWithName ("MidiMergerProperties").setProperty ("MergerPortActive", false, nullptr);
    }

    /** The next start of the hub, as a new process over the settings left behind. */
    void startAgain()
    {
        quit();
        Bmidi::TestHooks::reset(); // the virtual ports vanish with the process
        startServer();
    }
};
} // namespace

TEST_P (QuitAfterAChange, TheNextStartHasThePortsAndTheSwitchChosenLast)
{
    const auto& c = GetParam();
    startServer (16);
    std::unique_ptr<TestClientApp> silent;

    if (c.clientNeverAnswers)
    {
        silent = connectClient ("Partiscope Micro");
        ASSERT_NE (silent, nullptr);
    }

    chooseThirtyTwoPortsAndSwitchTheMergerOff();

    if (c.waitForTheSave)
    {
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                        { return (int) readStoredSettings().getChildWithName ("MidiPortManagerProperties")[wantedNumOutputsId] == 32; },
                                                        10000));
    }

    runMessageLoopFor (c.pauseBeforeQuitMs);
    EXPECT_EQ (getNumOutputs(), c.clientNeverAnswers ? 16 : 32);
    silent.reset();

    startAgain();
    EXPECT_EQ (getPortManagerTree()["PortConfiguration"].toString(), "Partiscope (1x32 Ports)");
    EXPECT_EQ ((int) getPortManagerTree()[wantedNumOutputsId], 32);
    EXPECT_EQ (getNumOutputs(), 32) << "the tray ticks 32 ports";
    EXPECT_EQ (BmidiWrapper::getNumPorts(), 32);
    EXPECT_FALSE ((bool) app->getPersistentTree().getChildWithName ("MidiMergerProperties")["MergerPortActive"]);
}

INSTANTIATE_TEST_SUITE_P (HubServer, QuitAfterAChange, ::testing::Values (QuitCase{ "right after a change", false, false, 0 }, QuitCase{ "in the middle of a handshake after a save", true, true, 0 }, QuitCase{ "after a pause", false, true, 1500 }),
                          nameOfCase<QuitCase>);
