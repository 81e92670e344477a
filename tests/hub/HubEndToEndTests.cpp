// End-to-end tests of the built hub executable: each test starts its own hub with a temporary
// HOME and talks to it over TCP as the maker's client apps do. The hubs of one test share a
// single-instance lock of their own where the machine allows it; where it does not, they share
// the machine's, which is why ctest runs these one after the other.

#include "EarlierSettingsCopies.h"
#include "FloodingPeer.h"
#include "HubFiles.h"
#include "HubProcess.h"
#include "HubTestKeys.h"
#include "QuorvaneServerApp.h"
#include "TestClientApp.h"
#include "TestSupport.h"
#include "ZepIPCClient.h"
#include "ZepIPCConnectionServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace quorvanetest::keys;
using quorvanetest::HubProcess;
using quorvanetest::installPlugin;
using quorvanetest::portRange;
using quorvanetest::readPublishedPort;
using quorvanetest::TestClientApp;

namespace
{
constexpr int startTimeoutMs = 15000;

juce::String owners (const juce::String& name, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (name);
    return names.joinIntoString (";");
}

class HubEndToEnd : public quorvanetest::TempHomeTest
{
protected:
    /** Starts the hub and waits for its port; a failure carries the hub's log. */
    ::testing::AssertionResult startHub()
    {
        port = hub.startAndWaitForPort (startTimeoutMs);

        if (port >= 2)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "the hub published no port; its log:\n"
                                             << hub.readLog();
    }

    /** Starts the hub with the Partiscope plug-in installed: one bank of 32 ports is then the
        start default. */
    ::testing::AssertionResult startHubWith32Ports()
    {
        installPlugin ("PartiscopePlugin");
        return startHub();
    }

    int quitHub (int signalNumber = SIGTERM)
    {
        hub.sendSignal (signalNumber);
        return hub.waitForExit (quorvanetest::HubProcess::quitTimeoutMs);
    }

    std::unique_ptr<TestClientApp> connectClient (const juce::String& productName = {})
    {
        return TestClientApp::connectAndRegister (port, productName);
    }

    HubProcess hub;
    int port = 0;
};

/** The settings file as the hub stored it (XML or binary), or an invalid tree. */
juce::ValueTree readSettings()
{
    const auto file = quorvanetest::getHubSettingsFile();

    if (auto xml = juce::parseXML (file))
        return juce::ValueTree::fromXml (*xml);

    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}

juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());

    names.sort (false);
    return names;
}

int readStoredNumOutputs()
{
    return (int) readSettings().getChildWithName ("MidiPortManagerProperties")["NumOutputs"];
}

/** A user's settings that differ from every start default: 16 ports of a configuration of
    their own, and their uuid. */
juce::ValueTree usersSettings()
{
    juce::ValueTree tree ("Transfer");
    tree.setProperty ("AppUuid", "0b7f3c2a9d5e4f61a8c0e2b4d6f81357", nullptr);
    tree.appendChild (juce::ValueTree ("MidiPortManagerProperties")
                          .setProperty (numOutputsId, 16, nullptr)
                          .setProperty (wantedNumOutputsId, 16, nullptr)
                          .setProperty ("PortConfiguration", "Partiscope Micro (4x4 Ports)", nullptr),
                      nullptr);
    return tree;
}

/** A settings folder holding the settings file with `tree`, as a hub stored it earlier. */
bool storeSettings (const juce::ValueTree& tree)
{
    const auto settings = quorvanetest::getHubSettingsFile();
    juce::MemoryOutputStream bytes;
    tree.writeToStream (bytes);
    return settings.getParentDirectory().createDirectory() && settings.replaceWithData (bytes.getData(), bytes.getDataSize());
}
} // namespace

TEST_F (HubEndToEnd, PublishesItsPortAndLeavesMinusOneWhenAskedToQuitBySignal)
{
    for (auto signalNumber : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        ASSERT_TRUE (startHub());
        ASSERT_GE (port, 27563) << hub.readLog();

        EXPECT_EQ (quitHub (signalNumber), 0) << hub.readLog();
        EXPECT_EQ (readPublishedPort(), -1);
    }
}

TEST_F (HubEndToEnd, QuitSignalsThatKeepComingDuringTheTeardownStillEndItCleanly)
{
    ASSERT_TRUE (startHub());
    auto client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);

    // As a user pressing Ctrl+C again and again: signals arrive while the hub tears down and
    // after JUCE has begun to shut down.
    for (int i = 0; i < 200 && hub.isRunning(); ++i)
    {
        hub.sendSignal (i % 2 == 0 ? SIGTERM : SIGINT);
        juce::Thread::sleep (1);
    }

    EXPECT_EQ (hub.waitForExit (quorvanetest::HubProcess::quitTimeoutMs), 0) << hub.readLog();
    EXPECT_EQ (readPublishedPort(), -1);
}

TEST_F (HubEndToEnd, ASecondHubEndsAtOnceAndLeavesTheFirstRunning)
{
    ASSERT_TRUE (startHub());

    HubProcess second;
    ASSERT_TRUE (second.start());
    EXPECT_NE (second.waitForExit (10000), -1) << "the second hub did not end";

    EXPECT_TRUE (hub.isRunning());
    EXPECT_EQ (readPublishedPort(), port);
    EXPECT_NE (connectClient(), nullptr);
}

TEST_F (HubEndToEnd, StartsBesideAHubHoldingTheMachinesLockOrSaysAtOnceWhoHoldsIt)
{
    // This process holds the machine's lock as a hub running elsewhere does, through JUCE's own
    // call; when something else holds it already, that one stands in. JUCE reports a lock file
    // it cannot open as taken, so the file must be writable too.
    juce::InterProcessLock machineLock ("juceAppLock_Quorvane Hub");
    const auto heldHere = machineLock.enter (0) && juce::File ("/var/tmp/juceAppLock_Quorvane Hub").hasWriteAccess();
    const auto holder = heldHere ? "(pid " + juce::String (getpid()) + ": " : juce::String ("(pid ");

    // With the machine's lock, as where it can have none of its own, no hub starts and the start
    // says which process holds the lock instead of waiting for it.
    HubProcess turnedAway;
    turnedAway.useMachineWideLock();
    const auto started = juce::Time::getMillisecondCounter();

    EXPECT_EQ (turnedAway.startAndWaitForPort (startTimeoutMs), 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) startTimeoutMs)
        << "the start waited for the lock";
    EXPECT_TRUE (turnedAway.readLog().contains ("is held by another process " + holder)) << turnedAway.readLog();

    // With a lock of its own it starts beside that process.
    EXPECT_TRUE (startHub());
}

TEST_F (HubEndToEnd, StartsOnWhateverIsInPlaceOfItsSettingsFileAndKeepsWhatItCannotRead)
{
    const auto settings = quorvanetest::getHubSettingsFile();

    struct Case
    {
        const char* name;
        std::function<bool()> prepare;
        const char* reported;
        bool keptAside;
    };

    const Case cases[] = {
        { "a file cut short", [&]
          { return settings.replaceWithText ("AppProperties"); },
          "is damaged or cut short", true },
        { "a pipe", [&]
          { return mkfifo (settings.getFullPathName().toRawUTF8(), 0600) == 0; },
          "is not a regular file", true },
        { "a folder with something in it", [&]
          { return settings.createDirectory() && settings.getChildFile ("kept").replaceWithText ("x"); },
          "is a folder", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settings.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.prepare());

        ASSERT_TRUE (startHub());
        EXPECT_TRUE (hub.readLog().contains (c.reported)) << hub.readLog();

        const auto kept = settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.damaged-*");
        EXPECT_EQ (kept.size(), c.keptAside ? 1 : 0);

        if (c.keptAside)
        {
            EXPECT_EQ (readSettings()["AppUuid"].toString().length(), 32) << "a new uuid is stored at once";
        }

        EXPECT_EQ (quitHub(), 0) << hub.readLog();
    }
}

TEST_F (HubEndToEnd, ACutSettingsFileIsKeptByteForByteWhateverCopiesLieBesideIt)
{
    const auto settings = quorvanetest::getHubSettingsFile();

    // Beside it: copies that earlier starts set aside, dated after the clock, and a file of
    // the user's that merely looks like one.
    const juce::String usersFile ("AppProperties.properties.damaged-20000101-000000.bak");

    juce::ValueTree whole ("Transfer");
    whole.setProperty ("AppUuid", "0b7f3c2a9d5e4f61a8c0e2b4d6f81357", nullptr);
    whole.appendChild (juce::ValueTree ("MidiPortManagerProperties").setProperty ("NumOutputs", 16, nullptr), nullptr);
    juce::MemoryOutputStream wholeBytes;
    whole.writeToStream (wholeBytes);
    const juce::MemoryBlock cut (wholeBytes.getData(), wholeBytes.getDataSize() - 3);

    for (const auto& c : quorvanetest::earlierCopiesDatedAfterTheClock (settings.getFileName()))
    {
        SCOPED_TRACE (c.name);
        settings.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (settings.replaceWithData (cut.getData(), cut.getSize()));

        for (const auto& name : c.fileNames)
            ASSERT_TRUE (settings.getSiblingFile (name).replaceWithText ("an earlier copy"));

        ASSERT_TRUE (settings.getSiblingFile (usersFile).replaceWithText ("the user's own"));

        ASSERT_TRUE (startHub());
        EXPECT_EQ (quitHub(), 0) << hub.readLog();

        int numHoldingTheCut = 0;

        for (const auto& kept : settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.damaged-*"))
        {
            juce::MemoryBlock bytes;
            numHoldingTheCut += kept.loadFileAsData (bytes) && bytes == cut ? 1 : 0;
        }

        EXPECT_EQ (numHoldingTheCut, 1) << "the cut file is still there byte for byte; the hub said:\n"
                                        << hub.readLog();
        EXPECT_EQ (settings.getSiblingFile (usersFile).loadFileAsString(), juce::String ("the user's own"));
    }
}

TEST_F (HubEndToEnd, ASecondHubTouchesNoneOfTheFirstOnesFiles)
{
    ASSERT_TRUE (startHub());

    // The first hub's start-up changes are saved about a second after it starts; after that it
    // writes the file only when something changes.
    const auto settings = quorvanetest::getHubSettingsFile();
    ASSERT_TRUE (TestClientApp::waitUntil ([]
                                           { return readSettings().hasType ("Transfer"); },
                                           10000));

    struct Case
    {
        const char* name;
        std::function<void()> prepare;
    };

    const Case cases[] = {
        { "no settings file", [&]
          { settings.deleteFile(); } },
        { "a settings file it cannot read", [&]
          { settings.replaceWithText ("not a tree"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.prepare();
        const auto before = fileNamesIn (settings.getParentDirectory());
        const auto contentsBefore = settings.loadFileAsString();

        HubProcess second;
        ASSERT_TRUE (second.start());
        EXPECT_NE (second.waitForExit (10000), -1) << "the second hub did not end";

        EXPECT_EQ (fileNamesIn (settings.getParentDirectory()), before) << second.readLog();
        EXPECT_EQ (settings.loadFileAsString(), contentsBefore);
        EXPECT_EQ (readPublishedPort(), port);
    }

    EXPECT_TRUE (hub.isRunning());
}

TEST_F (HubEndToEnd, RegistrationWritesReachTheClientInTheirOrder)
{
    ASSERT_TRUE (startHub());

    auto client = connectClient();
    ASSERT_NE (client, nullptr);

    const auto& keys = client->getReceivedKeys();
    ASSERT_FALSE (keys.isEmpty());
    EXPECT_EQ (keys[0], tcpPortId.toString()) << keys.joinIntoString (",");
    EXPECT_EQ ((int) client->get (tcpPortId), port);

    const auto positionOf = [&] (const juce::Identifier& key)
    { return keys.indexOf (key.toString()); };
    EXPECT_LT (positionOf (tcpPortId), positionOf (serverIdentifierId));
    EXPECT_LT (positionOf (serverIdentifierId), positionOf (availableInputDevicesId));
    EXPECT_LT (positionOf (availableInputDevicesId), positionOf (serverUuidId));
    EXPECT_LT (positionOf (serverUuidId), positionOf (connectionEstablishedId));

    const auto identifier = (int) client->get (serverIdentifierId);
    EXPECT_TRUE (identifier >= 0 && identifier <= 255);
    EXPECT_TRUE (client->get (availableInputDevicesId).toString().contains ("AvailableDevices"));

    const auto uuid = client->get (serverUuidId).toString();
    EXPECT_EQ (uuid.length(), 32);
    EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef")) << uuid;
}

TEST_F (HubEndToEnd, RegistersAtMostSevenClientsAndTheEighthStaysUnregistered)
{
    ASSERT_TRUE (startHub());

    std::vector<std::unique_ptr<TestClientApp>> registered;

    for (int i = 0; i < 7; ++i)
    {
        registered.push_back (connectClient());
        ASSERT_NE (registered.back(), nullptr) << "client " << i;
        EXPECT_EQ ((int) registered.back()->get (tcpPortId), port);
    }

    TestClientApp eighth;
    ASSERT_TRUE (eighth.connect (port));
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return eighth.has (tcpPortId); }));
    EXPECT_EQ ((int) eighth.get (tcpPortId), port);
    ASSERT_TRUE (registered.back()->waitUntilThePlacesAreDecided());

    // One of the seven leaves: the eighth must connect again to be registered.
    registered.front()->disconnect();
    quorvanetest::runMessageLoopFor (500);

    EXPECT_FALSE (eighth.has (connectionEstablishedId));
    EXPECT_FALSE (eighth.has (serverUuidId));
    // Besides "TcpPort" only the tree's posted default "UsedPorts" reaches a refused client.
    auto keys = eighth.getReceivedKeys();
    keys.removeString (usedPortsId.toString());
    EXPECT_EQ (keys.joinIntoString (","), tcpPortId.toString());

    // The refused client leaving removes no record but publishes the free ports again.
    auto& witness = *registered.back();
    witness.clearReceivedKeys();
    eighth.disconnect();
    EXPECT_TRUE (witness.waitForReceived (freePortsId));

    auto newcomer = connectClient();
    EXPECT_NE (newcomer, nullptr);
}

TEST_F (HubEndToEnd, AssignsPortsByProductAndTellsEveryClientWhoHoldsWhat)
{
    ASSERT_TRUE (startHubWith32Ports());

    auto microA = connectClient ("Partiscope Micro");
    auto microB = connectClient ("Partiscope Micro");
    auto full = connectClient ("Partiscope");
    auto hubClient = connectClient ("QuorvaneHub");
    ASSERT_TRUE (microA && microB && full && hubClient);

    // Naming the product alone assigns nothing.
    quorvanetest::runMessageLoopFor (200);
    EXPECT_FALSE (microA->has (assignedPortsId));

    ASSERT_TRUE (microA->requestPorts (portRange (1, 4)));
    ASSERT_TRUE (microB->requestPorts (portRange (5, 8)));

    // No free block of 32 among 32 ports with 8 taken; a hub client never gets ports.
    full->trigger (requestAvailablePortsId);
    hubClient->trigger (requestAvailablePortsId);
    ASSERT_TRUE (full->waitForValue (assignedPortsId, 0));
    ASSERT_TRUE (hubClient->waitForValue (assignedPortsId, 0));

    for (auto* client : { microA.get(), microB.get(), full.get(), hubClient.get() })
    {
        // Free ports, owners and the port count come as three writes: each is waited for.
        EXPECT_TRUE (client->waitForValue (freePortsId, portRange (9, 32)));
        EXPECT_TRUE (client->waitForValue (portAssignmentInfoId, owners ("Partiscope Micro", 8)))
            << "port owners: " << client->get (portAssignmentInfoId).toString();
        EXPECT_TRUE (client->waitForValue (numExistingPortsId, 32));
    }
}

TEST_F (HubEndToEnd, ReleasedAndDisconnectedClientsFreeTheirPorts)
{
    ASSERT_TRUE (startHubWith32Ports());

    auto first = connectClient ("Partiscope Micro");
    auto second = connectClient ("Partiscope Micro");
    ASSERT_TRUE (first && second);

    ASSERT_TRUE (first->requestPorts (portRange (1, 4)));
    second->set (wantedPortsId, portRange (9, 12));
    ASSERT_TRUE (second->waitForValue (assignedPortsId, portRange (9, 12)));

    // Asking for what it holds changes nothing.
    second->clearReceivedKeys();
    second->set (wantedPortsId, portRange (9, 12));
    quorvanetest::runMessageLoopFor (300);
    EXPECT_EQ (second->countReceived (assignedPortsId), 0);

    second->disconnect();
    ASSERT_TRUE (first->waitForValue (freePortsId, portRange (5, 32)));
    EXPECT_EQ (first->getPorts (assignedPortsId), portRange (1, 4));

    first->set (wantedPortsId, 0);
    ASSERT_TRUE (first->waitForValue (assignedPortsId, 0));
    ASSERT_TRUE (first->waitForValue (freePortsId, portRange (1, 32)));
    // The port owners are posted after the free ports, so they may arrive a moment later.
    EXPECT_TRUE (first->waitForValue (portAssignmentInfoId, juce::String()))
        << "port owners: " << first->get (portAssignmentInfoId).toString();
}

TEST_F (HubEndToEnd, UsedPortsRepublishesUnchangedValuesToEveryClient)
{
    ASSERT_TRUE (startHubWith32Ports());

    auto first = connectClient ("Partiscope Micro");
    auto second = connectClient ("Partiscope Micro");
    ASSERT_TRUE (first && second);
    ASSERT_TRUE (second->waitForValue (freePortsId, portRange (1, 32)));
    quorvanetest::runMessageLoopFor (200);
    second->clearReceivedKeys();

    first->set (usedPortsId, portRange (1, 2));

    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return second->countReceived (numExistingPortsId) == 1; }));
    EXPECT_EQ (second->countReceived (freePortsId), 1);
    EXPECT_EQ (second->countReceived (portAssignmentInfoId), 1);
    EXPECT_EQ (second->getPorts (freePortsId), portRange (1, 32));
}

TEST_F (HubEndToEnd, ClientsThatPauseDuringAFloodKeepTheirConnectionAndGetAnswers)
{
    ASSERT_TRUE (startHubWith32Ports());

    std::vector<std::unique_ptr<TestClientApp>> clients;

    for (int i = 0; i < 6; ++i)
    {
        clients.push_back (connectClient ("Partiscope Micro"));
        ASSERT_NE (clients.back(), nullptr);
        ASSERT_GE (clients.back()->timeMessageRoundTrip(), 0.0);
    }

    quorvanetest::FloodingPeer flooder;
    ASSERT_TRUE (flooder.start (port));

    // The clients' message thread stops for a moment, as an app's does while it loads a file:
    // the hub's republications wait for them meanwhile, and must stay few enough to fit.
    juce::Thread::sleep (1000);
    EXPECT_GT (flooder.getNumSent(), 1000);

    for (auto& client : clients)
    {
        EXPECT_TRUE (client->isConnected());
        EXPECT_GE (client->timeMessageRoundTrip (20000), 0.0) << "no answer during the flood";
    }

    EXPECT_TRUE (flooder.isFlooding()) << "the flood must have gone on meanwhile";
    flooder.stop();
}

TEST_F (HubEndToEnd, AnswersATextAddressedToItWithTheClientsOwnUuid)
{
    ASSERT_TRUE (startHub());

    auto client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);

    const juce::Uuid deviceUuid;
    client->set (deviceUuidId, deviceUuid.toString());
    const auto serverUuid = client->get (serverUuidId).toString();
    const auto expectedReply = deviceUuid.toString() + ";;;hi from server";

    struct Case
    {
        const char* name;
        juce::String message;
        bool answered;
    };

    const Case cases[] = {
        { "another uuid gets no reply", juce::Uuid().toString() + ";;;hello", false },
        { "GetFreePorts gets no reply", serverUuid + ";;;GetFreePorts", false },
        { "a text to the hub is answered", serverUuid + ";;;hello", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        client->set (messageId, c.message);

        if (c.answered)
        {
            EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                                   { return client->get (messageId).toString() == expectedReply; }));
        }
        else
        {
            quorvanetest::runMessageLoopFor (300);
            EXPECT_EQ (client->get (messageId).toString(), c.message);
        }
    }
}

TEST_F (HubEndToEnd, TwoClientsNeverHoldTheSamePort)
{
    ASSERT_TRUE (startHubWith32Ports());

    // The first client names its product but never asks for ports; the second takes 1-4.
    auto idle = connectClient ("Partiscope Micro");
    auto holder = connectClient ("Partiscope Micro");
    auto leaver = connectClient ("Partiscope Micro");
    ASSERT_TRUE (idle && holder && leaver);

    ASSERT_TRUE (holder->requestPorts (portRange (1, 4)));

    // A client leaving makes the hub assign every client again; the idle one is searched a
    // block of its own and the holder keeps its ports.
    leaver->disconnect();
    ASSERT_TRUE (idle->waitForValue (assignedPortsId, portRange (5, 8)));
    quorvanetest::runMessageLoopFor (300);
    EXPECT_EQ (holder->getPorts (assignedPortsId), portRange (1, 4));
    EXPECT_EQ (holder->get (portAssignmentInfoId).toString(), owners ("Partiscope Micro", 8));
}

TEST_F (HubEndToEnd, PortsAClientClaimsInItsOwnTreeAreNotGivenToIt)
{
    ASSERT_TRUE (startHubWith32Ports());

    auto holder = connectClient ("Partiscope Micro");
    auto claimer = connectClient ("Partiscope Micro");
    ASSERT_TRUE (holder && claimer);

    ASSERT_TRUE (holder->requestPorts (portRange (1, 4)));

    // The claimer writes the holder's ports as its own, then asks for a set that is not free.
    claimer->clearReceivedKeys();
    claimer->set (assignedPortsId, portRange (1, 4));
    claimer->set (wantedPortsId, portRange (1, 5));
    ASSERT_TRUE (claimer->waitForReceived (assignedPortsId));

    EXPECT_EQ (claimer->getPorts (assignedPortsId), 0);
    EXPECT_TRUE (holder->waitForValue (freePortsId, portRange (5, 32)));
    EXPECT_EQ (holder->getPorts (assignedPortsId), portRange (1, 4));
}

TEST_F (HubEndToEnd, PortOwnersAreTheProductsTheClientsWereAssignedFor)
{
    ASSERT_TRUE (startHubWith32Ports());

    auto renamer = connectClient ("Partiscope Micro");
    auto observer = connectClient ("Partiscope Micro");
    ASSERT_TRUE (renamer && observer);

    ASSERT_TRUE (renamer->requestPorts (portRange (1, 4)));
    // Owners published before the assignment may still be on their way to the observer.
    ASSERT_TRUE (observer->waitForValue (portAssignmentInfoId, owners ("Partiscope Micro", 4)));

    renamer->set (productNameId, "Evil;Name;;");
    renamer->set (usedPortsId, 1);
    observer->clearReceivedKeys();
    ASSERT_TRUE (observer->waitForReceived (portAssignmentInfoId));

    EXPECT_EQ (observer->get (portAssignmentInfoId).toString(), owners ("Partiscope Micro", 4));
}

/** Points HOME at a folder while it lives, then back at the one before. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& folder)
        : previous (juce::File::getSpecialLocation (juce::File::userHomeDirectory))
    {
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome() { ::setenv ("HOME", previous.getFullPathName().toRawUTF8(), 1); }

    const juce::File previous;
};

/** Hands a folder and everything in it to another user. */
bool giveToUser (const juce::File& folder, int uid)
{
    bool given = ::chown (folder.getFullPathName().toRawUTF8(), (uid_t) uid, (gid_t) uid) == 0;

    for (const auto& item : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        given = ::chown (item.getFullPathName().toRawUTF8(), (uid_t) uid, (gid_t) uid) == 0 && given;

    return given;
}

TEST_F (HubEndToEnd, AClientAppLeavesAnotherUsersHubOnItsHubsOldPortOnceItsOwnPublishesANewOne)
{
    if (!HubProcess::canRunAsAnotherUser())
        GTEST_SKIP() << "starting a hub as another user needs root";

    constexpr int otherUserId = 65534; // nobody
    const auto ownHome = tempHome.getHome();
    ASSERT_TRUE (startHub());

    // A client app with its callbacks on the connection's threads, so that no message loop
    // needs to run here; it notes the port of the hub it is connected to.
    std::atomic<int> connectedTo{ 0 };
    ZepIPC::Client app (false, quorvanetest::getHubPortFile(), true);
    app.onConnectionMade = [&] (ZepIPC::Client* c)
    { connectedTo = c->getSocket()->getPort(); };
    app.onConnectionLost = [&] (ZepIPC::Client*)
    { connectedTo = 0; };
    app.startPortSeeker();
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return connectedTo == port; }));

    // Killed, our hub leaves its port file naming its port, and another user's hub takes it.
    const auto oldPort = port;
    ASSERT_EQ (quitHub (SIGKILL), -1);

    quorvanetest::TempHome othersHome;
    ASSERT_TRUE (othersHome.getHome().getChildFile ("app-locks").createDirectory());
    ASSERT_TRUE (giveToUser (othersHome.getHome(), otherUserId));

    HubProcess othersHub;
    othersHub.runAsUser (otherUserId);
    const auto othersPort = othersHub.startAndWaitForPort (startTimeoutMs);
    ASSERT_GE (othersPort, 2) << othersHub.readLog();

    if (othersPort != oldPort)
        GTEST_SKIP() << "another program took the freed port " << oldPort << " first";

    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return connectedTo == oldPort; },
                                           10000))
        << "the client app, seeking its hub's old port, finds the other user's hub there";

    // Our own hub starts again, on another port, and publishes it (until then the port file
    // still names the old one).
    {
        const ScopedHome ours (ownHome);
        ASSERT_TRUE (hub.start());
        ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                               {
                                                   port = readPublishedPort();
                                                   return port >= 2 && port != oldPort; },
                                               startTimeoutMs))
            << hub.readLog();
    }

    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return connectedTo == port; },
                                           5000))
        << "still connected to port " << connectedTo << ", not to its own hub's " << port;

    othersHub.sendSignal (SIGTERM);
    EXPECT_NE (othersHub.waitForExit (HubProcess::quitTimeoutMs), -1) << othersHub.readLog();
}

TEST_F (HubEndToEnd, KeepsItsUuidAndPortCountAcrossARestart)
{
    ASSERT_TRUE (startHubWith32Ports());

    auto client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);
    ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                           { return (int) client->get (numExistingPortsId) == 32; }));
    const auto firstServerUuid = client->get (serverUuidId).toString();
    client.reset();

    // The settings file saves a second after the last change.
    ASSERT_TRUE (TestClientApp::waitUntil ([]
                                           { return readStoredNumOutputs() == 32; },
                                           10000));
    const auto storedUuid = readSettings()["AppUuid"].toString();
    EXPECT_EQ (storedUuid.length(), 32);
    ASSERT_EQ (quitHub(), 0);

    // Without any installed product the stored count alone brings the ports back.
    tempHome.getHome().getChildFile ("Library").deleteRecursively();
    ASSERT_TRUE (startHub());

    client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return (int) client->get (numExistingPortsId) == 32; }));
    EXPECT_NE (client->get (serverUuidId).toString(), firstServerUuid);
    EXPECT_EQ (readSettings()["AppUuid"].toString(), storedUuid);
}

TEST_F (HubEndToEnd, AChangeOfItsLastSecondIsStoredWhenAQuitSignalEndsIt)
{
    // A first start with Partiscope installed sets 32 ports, a change made within the hub's
    // first moment; the quit signal comes before the settings file's one-second pause is over.
    installPlugin ("PartiscopePlugin");

    for (auto signalNumber : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        quorvanetest::getHubSettingsFile().getParentDirectory().deleteRecursively();

        ASSERT_TRUE (startHub());
        ASSERT_EQ (quitHub (signalNumber), 0) << hub.readLog();
        EXPECT_EQ (readStoredNumOutputs(), 32) << hub.readLog();
    }
}

TEST_F (HubEndToEnd, AQuitEndsWithinItsBoundWhenTheDiskStopsAnsweringAndAtOnceWhenAskedAgain)
{
    struct Case
    {
        const char* name;
        bool settingsStored; // false: a fresh folder, whose first save is the one the disk holds
        bool askedAgain;     // quit signals keep coming while the hub waits for the disk
        const char* reported;
    };

    const Case cases[] = {
        { "a change, then one SIGTERM", true, false, "the last changes were not stored within 3000 ms" },
        { "a change, then SIGTERM again and again", true, true, "when waiting for them was stopped" },
        { "the first save of a fresh folder, then one SIGTERM", false, false, "the last changes were not stored within 3000 ms" },
        { "the first save of a fresh folder, then SIGTERM again and again", false, true, "when waiting for them was stopped" },
    };

    const auto home = tempHome.getHome();
    const auto hold = home.getChildFile ("hold-disk-syncs");
    const auto held = home.getChildFile ("disk-sync-held");
    const auto settings = quorvanetest::getHubSettingsFile();
    const juce::String storedUuid ("0b7f3c2a9d5e4f61a8c0e2b4d6f81357");

    // With Partiscope installed and no port count stored, the hub sets 32 ports as it starts;
    // the save of that change, a second later, stops the disk where settings are stored.
    installPlugin ("PartiscopePlugin");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settings.getParentDirectory().deleteRecursively();
        held.deleteFile();

        if (c.settingsStored)
        {
            ASSERT_TRUE (storeSettings (juce::ValueTree ("AppProperties").setProperty ("AppUuid", storedUuid, nullptr)));
        }

        ASSERT_TRUE (hold.create());

        // Every sync of the hub's process waits from the first settings save on.
        HubProcess stuck (juce::File (QUORVANE_HUB_HELD_SYNCS_EXECUTABLE));
        ASSERT_TRUE (stuck.start());
        ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                               { return held.exists(); },
                                               10000))
            << "the disk never stopped: " << stuck.readLog();
        EXPECT_TRUE (TestClientApp::waitUntil ([]
                                               { return readPublishedPort() >= 2; },
                                               startTimeoutMs))
            << "the start waits for the disk: " << stuck.readLog();

        const auto quitAt = juce::Time::getMillisecondCounter();
        stuck.sendSignal (SIGTERM);

        // As a user pressing Ctrl+C again while the hub does not end.
        for (int i = 0; c.askedAgain && i < 50 && stuck.isRunning(); ++i)
        {
            juce::Thread::sleep (100);
            stuck.sendSignal (i % 2 == 0 ? SIGTERM : SIGINT);
        }

        const auto exitCode = stuck.waitForExit (HubProcess::quitTimeoutMs);
        const auto quitMs = juce::Time::getMillisecondCounter() - quitAt;
        const auto log = stuck.readLog();

        EXPECT_EQ (exitCode, 0) << (exitCode == -1 ? stuck.describeThreads() : juce::String()) << log;
        EXPECT_TRUE (log.contains (c.reported)) << log;

        // Asked again, the hub ends before its bound; otherwise at the bound, with the room a
        // Debug or sanitizer build needs to tear the server down, and without also waiting the
        // save thread's five seconds to stop.
        const auto bound = QuorvaneServerApp::finalSaveTimeoutMs + (c.askedAgain ? 0 : 4000);
        EXPECT_LT (quitMs, (juce::uint32) bound) << log;
        EXPECT_EQ (readPublishedPort(), -1) << "the port file needs no sync";

        if (c.settingsStored)
        {
            const auto onDisk = readSettings();
            EXPECT_EQ (onDisk["AppUuid"].toString(), storedUuid) << "the stored file is whole";
            EXPECT_EQ (readStoredNumOutputs(), 0) << "and holds what was stored before the held save";
        }
        else
        {
            EXPECT_FALSE (settings.exists()) << "nothing but a whole file is ever stored";
        }

        // A hub that did not end must not hold the next case's syncs.
        hold.deleteFile();
    }

    // The next start, on a disk that answers again, removes the copy the held save left.
    hold.deleteFile();
    ASSERT_TRUE (startHub());
    EXPECT_EQ (quitHub(), 0) << hub.readLog();
    EXPECT_TRUE (settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.saving-*").isEmpty());
}

TEST_F (HubEndToEnd, ASettingsFolderItCannotUseAtStartKeepsTheStoredSettingsOnceUsableAndAfterAQuit)
{
    const auto settings = quorvanetest::getHubSettingsFile();
    const auto folder = settings.getParentDirectory();
    const auto volume = tempHome.getHome().getChildFile ("volume");
    const auto volumeNotMounted = tempHome.getHome().getChildFile ("volume not mounted yet");

    struct Case
    {
        const char* name;
        std::function<bool()> makeUnusable;
        std::function<bool()> makeUsable;
    };

    // What is below `linkAt` moves into a volume, and `linkAt` becomes a link into it.
    const auto linkToVolumeNotMountedYet = [&] (const juce::File& linkAt)
    {
        return volumeNotMounted.createDirectory() && linkAt.moveFileTo (volumeNotMounted.getChildFile (linkAt.getFileName())) && volume.getChildFile (linkAt.getFileName()).createSymbolicLink (linkAt, false);
    };
    const auto mount = [&]
    { return volumeNotMounted.moveFileTo (volume); };

    // The settings folder is there, with the settings in it, for about three seconds of the
    // start it cannot be opened.
    const auto above = folder.getParentDirectory();
    const Case cases[] = {
        { "a mode that refuses the user", [&]
          { return chmod (folder.getFullPathName().toRawUTF8(), 0) == 0; },
          [&]
          { return chmod (folder.getFullPathName().toRawUTF8(), 0755) == 0; } },
        { "a link to a volume not mounted yet", [&]
          { return linkToVolumeNotMountedYet (folder); },
          mount },
        { "a link to a volume not mounted yet in place of the folder above", [&]
          { return linkToVolumeNotMountedYet (above); },
          mount },
        { "a link to a volume not mounted yet in place of the folder above that", [&]
          { return linkToVolumeNotMountedYet (above.getParentDirectory()); },
          mount },
    };

    const auto stored = usersSettings();

    // Without the stored settings the hub would set 32 ports and store them.
    installPlugin ("PartiscopePlugin");
    hub.keepToFileModes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Links left by the case before.
        for (const auto& link : { above.getParentDirectory(), above, folder })
            if (link.isSymbolicLink())
                link.deleteFile();

        folder.deleteRecursively();
        volume.deleteRecursively();
        ASSERT_TRUE (storeSettings (stored));
        ASSERT_TRUE (c.makeUnusable());

        ASSERT_TRUE (hub.start());
        juce::Thread::sleep (3000);
        ASSERT_TRUE (c.makeUsable());

        // Its port file is in the same folder: published once the folder is usable.
        EXPECT_TRUE (TestClientApp::waitUntil ([]
                                               { return readPublishedPort() >= 2; },
                                               startTimeoutMs))
            << hub.readLog();

        // The hub runs on for a while with its defaults (long enough for a save and its
        // tries), then quits: the stored settings are there all the while and after.
        const auto expectStoredSettings = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            const auto onDisk = readSettings();
            EXPECT_EQ (onDisk["AppUuid"].toString(), stored["AppUuid"].toString()) << hub.readLog();
            EXPECT_EQ (readStoredNumOutputs(), 16);
            EXPECT_EQ (onDisk.getChildWithName ("MidiPortManagerProperties")["PortConfiguration"].toString(), "Partiscope Micro (4x4 Ports)");
        };

        juce::Thread::sleep (1500);
        expectStoredSettings ("while the hub runs");
        EXPECT_EQ (quitHub(), 0) << hub.readLog();

        const auto log = hub.readLog();
        EXPECT_TRUE (log.contains ("Settings file " + settings.getFullPathName() + ": cannot be reached")) << log;
        EXPECT_TRUE (log.contains ("running with defaults")) << log;
        expectStoredSettings ("after a quit");
    }
}

TEST_F (HubEndToEnd, APortCountChangeThatAQuitCutShortIsCompletedAtTheNextStart)
{
    // What a hub leaves when it quits while a client has not answered the change from 16 to 32
    // ports: the user's choice stored beside the ports it had.
    juce::ValueTree stored ("AppProperties");
    stored.setProperty ("AppUuid", "0b7f3c2a9d5e4f61a8c0e2b4d6f81357", nullptr);
    stored.appendChild (juce::ValueTree ("MidiPortManagerProperties")
                            .setProperty (numOutputsId, 16, nullptr)
                            .setProperty (wantedNumOutputsId, 32, nullptr)
                            .setProperty ("PortConfiguration", "Partiscope (1x32 Ports)", nullptr),
                        nullptr);

    ASSERT_TRUE (storeSettings (stored));

    ASSERT_TRUE (startHub());
    auto client = connectClient ("Partiscope");
    ASSERT_NE (client, nullptr);

    // The tray ticks the configuration stored: 32 ports are what must exist.
    EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                           { return (int) client->get (numExistingPortsId) == 32; }))
        << "ports: " << client->get (numExistingPortsId).toString().toStdString();
    client->trigger (requestAvailablePortsId);
    EXPECT_TRUE (client->waitForValue (assignedPortsId, portRange (1, 32))) << "a block of 32 ports exists";
    EXPECT_TRUE (TestClientApp::waitUntil ([]
                                           { return readStoredNumOutputs() == 32; },
                                           10000));
}

namespace
{
/** A disk with no room left, mounted over a folder for the life of the object, where this
    process may mount one (a tmpfs, as root); mounted() tells. */
class ScopedFullDisk
{
public:
    explicit ScopedFullDisk (const juce::File& folderToCover)
        : folder (folderToCover)
    {
        folder.createDirectory();
        isMounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=256k") == 0;

        if (isMounted)
            fill();
    }

    ~ScopedFullDisk()
    {
        if (isMounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool mounted() const { return isMounted; }

    bool isFull() const
    {
        struct statvfs info
        {
        };
        return ::statvfs (folder.getFullPathName().toRawUTF8(), &info) == 0 && info.f_bavail == 0;
    }

    /** Frees the disk again. */
    void makeRoom() const { filler().deleteFile(); }

private:
    juce::File filler() const { return folder.getChildFile ("filler"); }

    void fill() const
    {
        const int fd = ::open (filler().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const char block[4096] = {};

        while (fd >= 0 && ::write (fd, block, sizeof (block)) > 0)
        {
        }

        if (fd >= 0)
            ::close (fd);
    }

    juce::File folder;
    bool isMounted = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedFullDisk)
};
} // namespace

TEST_F (HubEndToEnd, AFirstStartOnAFullDiskStoresItsUuidOnceThereIsRoomAndKeepsIt)
{
    const ScopedFullDisk disk (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));

    if (!disk.mounted())
        GTEST_SKIP() << "this process may not mount a file system (a tmpfs), which stands for the full disk here";

    ASSERT_TRUE (disk.isFull());
    ASSERT_TRUE (hub.start());

    // The server, once built, says that its port file cannot be written either. The failed
    // first save is reported before that, as it fails at start, and not only when a later
    // change is saved.
    ASSERT_TRUE (TestClientApp::waitUntil ([this]
                                           { return hub.readLog().contains ("IPC port file "); },
                                           startTimeoutMs))
        << hub.readLog();
    const auto startLog = hub.readLog();
    const auto reportedAt = startLog.indexOf ("could not be saved");
    EXPECT_TRUE (reportedAt >= 0 && reportedAt < startLog.indexOf ("IPC port file ")) << startLog;
    EXPECT_FALSE (quorvanetest::getHubSettingsFile().exists());

    disk.makeRoom();
    ASSERT_TRUE (TestClientApp::waitUntil ([]
                                           { return readSettings()["AppUuid"].toString().length() == 32; },
                                           8000))
        << "stored once there is room; the hub said:\n"
        << hub.readLog();
    const auto storedUuid = readSettings()["AppUuid"].toString();
    EXPECT_EQ (quitHub(), 0) << hub.readLog();

    EXPECT_EQ (quorvanetest::countOccurrences (hub.readLog(), "could not be saved"), 1) << "reported once, not at every try:\n"
                                                                                        << hub.readLog();

    ASSERT_TRUE (startHub());
    EXPECT_EQ (quitHub(), 0) << hub.readLog();
    EXPECT_EQ (readSettings()["AppUuid"].toString(), storedUuid) << "the next start keeps the uuid made at the first";
}

namespace
{
/** Bind-mounts `volume` on `mountPoint` in the running hub's own mount namespace, as a
    volume mounted after the hub's start. Empty when mounted; otherwise why not. */
juce::String mountInTheHubsNamespace (const HubProcess& hub, const juce::File& volume, const juce::File& mountPoint)
{
    return hub.runInItsMountNamespace ({ "mount", "--bind", volume.getFullPathName(), mountPoint.getFullPathName() });
}
} // namespace

TEST_F (HubEndToEnd, AVolumeMountedOnAnEmptyFolderOfTheSettingsPathAfterTheStartKeepsTheUsersSettingsAndGetsThePort)
{
    const auto settings = quorvanetest::getHubSettingsFile();
    const auto settingsFolder = settings.getParentDirectory();
    const auto home = tempHome.getHome();
    const auto volume = home.getChildFile ("volume");

    // The folder that is there but empty at start, the user's volume not mounted on it yet.
    struct Case
    {
        const char* name;
        juce::File mountPoint;
    };

    const Case cases[] = {
        { "the settings folder", settingsFolder },
        { "the folder above it", settingsFolder.getParentDirectory() },
        { "the user application data folder", settingsFolder.getParentDirectory().getParentDirectory() },
        { "HOME", home },
    };

    juce::MemoryOutputStream usersBytes;
    usersSettings().writeToStream (usersBytes);

    // Without settings the hub sets 32 ports as it starts, a change saved a second later.
    installPlugin ("PartiscopePlugin");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFolder.getParentDirectory().deleteRecursively();
        volume.deleteRecursively();
        ASSERT_TRUE (c.mountPoint.createDirectory());

        // The volume as the user's last quit left it: their settings, and -1 in the port file.
        const auto onVolume = volume.getChildFile (settingsFolder.getRelativePathFrom (c.mountPoint));
        const auto usersFile = onVolume.getChildFile (settings.getFileName());
        const auto usersPortFile = onVolume.getChildFile (quorvanetest::getHubPortFile().getFileName());
        ASSERT_TRUE (onVolume.createDirectory());
        ASSERT_TRUE (usersFile.replaceWithData (usersBytes.getData(), usersBytes.getDataSize()));
        ASSERT_TRUE (ZepIPC::ConnectionServer::writePortFile (usersPortFile, -1));

        // The start makes the settings in the empty folder and publishes its port there; the
        // volume is mounted before the start's changes are saved, a second later.
        ASSERT_TRUE (hub.start());
        ASSERT_TRUE (TestClientApp::waitUntil ([&]
                                               { return settings.existsAsFile() && (port = readPublishedPort()) >= 2; },
                                               startTimeoutMs))
            << hub.readLog();

        if (const auto notMounted = mountInTheHubsNamespace (hub, volume, c.mountPoint); notMounted.isNotEmpty())
            GTEST_SKIP() << "no volume can be mounted for the hub here (" << notMounted << ")";

        EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                               { return hub.readLog().contains ("was changed by another program"); },
                                               8000))
            << hub.readLog();
        EXPECT_TRUE (TestClientApp::waitUntil ([&]
                                               { return readPublishedPort (usersPortFile) == port; },
                                               5000))
            << "client apps find the hub on the volume; the port file there says " << readPublishedPort (usersPortFile);

        const auto expectUsersSettings = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            juce::MemoryBlock onDisk;
            EXPECT_TRUE (usersFile.loadFileAsData (onDisk));
            EXPECT_TRUE (onDisk == usersBytes.getMemoryBlock()) << "the user's settings are kept byte for byte; the hub said:\n"
                                                                << hub.readLog();
        };

        expectUsersSettings ("while the hub runs");
        EXPECT_EQ (quitHub(), 0) << hub.readLog();
        expectUsersSettings ("after a quit");
        EXPECT_EQ (readPublishedPort (usersPortFile), -1);

        const auto log = hub.readLog();
        EXPECT_EQ (quorvanetest::countOccurrences (log, "Settings file " + settings.getFullPathName() + ": was changed by another program"), 1) << log;
        EXPECT_TRUE (log.contains ("that file is kept as it is, and the next start reads it")) << log;
        EXPECT_TRUE (log.contains ("Changes made from now on are not stored")) << log;
    }
}
