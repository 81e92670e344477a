/*
 * Tests MidiPortManager against the Bmidi test hooks. Most tests store a port count in the
 * manager's child of an application ValueTree, build the manager, and then check the sources and
 * destinations that exist, the log of kit calls, the applied count and the PortUpdateState writes.
 * The fixture resets the hooks before and after each test. TearDown also destroys the manager
 * before it runs the message loop, so queued writes meet no manager. TreeRecorder collects the
 * child's property changes as "key=value" strings, and updateStates waits for the posted writes.
 * Later tests drive the supervision thread and check that notes still held on a port are ended
 * when that port goes away.
 */
#include "JucePrinters.h"
#include "BmidiTestHooks.h"
#include "MidiPortManager.h"
#include "JuceAssertionWatch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using Quorvane::MidiPortManager;
using Quorvane::makeNumberedPortName;

namespace
{
// Names of the numbered ports from `from` to `to` inclusive. It is empty when `to` is below
// `from`, so numberedPorts (1, 0) and numberedPorts (1, -1) both give no ports, which is what the
// 0 and -1 cases need.
juce::StringArray numberedPorts (int from, int to)
{
    juce::StringArray result;

    for (int k = from; k <= to; ++k)
        result.add (makeNumberedPortName (k));

    return result;
}

// Hears every change of the port-manager child, also the forced ones of an unchanged value.
struct TreeRecorder : juce::ValueTree::Listener
{
    // The listener sits on the tree it is given, usually the whole app tree, so it also hears
    // changes in the manager's child. Adding it in the constructor and removing it in the
    // destructor means a recorder only hears changes made during its own lifetime.
    explicit TreeRecorder (juce::ValueTree t) : tree (std::move (t)) { tree.addListener (this); }
    ~TreeRecorder() override { tree.removeListener (this); }

    // The type check drops changes to any other tree. The value is read after the change, so a
    // forced change message for an unchanged value still adds an entry.
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& key) override
    {
        if (changed.hasType (MidiPortManagerProperties::ID))
            changes.add (key.toString() + "=" + changed.getProperty (key).toString());
    }

    // Matching the key followed by "=" keeps only entries for exactly this key, not for longer
    // keys that merely begin with its text.
    juce::StringArray changesOf (const juce::Identifier& key) const
    {
        juce::StringArray result;

        for (const auto& change : changes)
            if (change.startsWith (key.toString() + "="))
                result.add (change);

        return result;
    }

    juce::ValueTree tree;
    juce::StringArray changes;
};

class MidiPortManagerTest : public ::testing::Test
{
protected:
    // Starting from empty hooks stops ports made by an earlier test from showing up in this one.
    void SetUp() override { Bmidi::TestHooks::reset(); }

    void TearDown() override
    {
        // The manager goes first, and the loop then runs briefly so that anything it posted is
        // delivered or dropped before the hooks are cleared.
        manager.reset();
        quorvanetest::runMessageLoopFor (10);
        Bmidi::TestHooks::reset();
    }

    // Gives an invalid tree until the manager or storeNumOutputs has added the child.
    juce::ValueTree portTree() const { return appTree.getChildWithName (MidiPortManagerProperties::ID); }

    // Appends a new child on every call. The looped tests therefore remove all children before
    // calling it again, because getChildWithName would otherwise find the older child first.
    void storeNumOutputs (int n)
    {
        juce::ValueTree child (MidiPortManagerProperties::ID);
        child.setProperty (MidiPortManagerProperties::NumOutputsId, n, nullptr);
        appTree.appendChild (child, nullptr);
    }

    void build()
    {
        // Construction opens the ports synchronously, since tests check sources directly after
        // build, but the PortUpdateState writes are posted to the message loop.
        manager = std::make_unique<MidiPortManager> (appTree);
    }

    static juce::StringArray sources() { return Bmidi::TestHooks::getSourceNames(); }

    // PortUpdateState changes heard once the posted writes have run.
    static juce::StringArray updateStates (TreeRecorder& recorder, int expected)
    {
        // Waits, with a limit of 2000, until `expected` entries have arrived, then runs the loop a
        // little longer so that any extra write would also appear in the result.
        quorvanetest::runMessageLoopUntil ([&] { return recorder.changesOf ("PortUpdateState").size() >= expected; }, 2000);
        quorvanetest::runMessageLoopFor (5);
        return recorder.changesOf ("PortUpdateState");
    }

    juce::ValueTree appTree { "AppProperties" };
    std::unique_ptr<MidiPortManager> manager;
};
} // namespace

// With no stored count, the manager makes only the loopback, as a source and a destination, and
// the merger, as a source only. It leaves NumOutputs unset.
TEST_F (MidiPortManagerTest, FreshSettingsMakeLoopbackAndMergerOnly)
{
    TreeRecorder recorder (appTree);
    build();

    ASSERT_TRUE (portTree().isValid());
    EXPECT_FALSE (portTree().hasProperty (MidiPortManagerProperties::NumOutputsId));
    EXPECT_EQ (sources(), names ({ Quorvane::LoopbackDeviceName, Quorvane::MergerDeviceName }));
    EXPECT_EQ (Bmidi::TestHooks::getDestinationNames(), names ({ Quorvane::LoopbackDeviceName }));
    EXPECT_EQ (manager->appliedNumOutputs.load(), 0);
    EXPECT_TRUE (manager->mergerWanted.load());
    EXPECT_NE (manager->bmidiWrapper->getMergerPortHandle(), nullptr);

    // One update brackets its work with 1 and then 0.
    EXPECT_EQ (updateStates (recorder, 2), names ({ "PortUpdateState=1", "PortUpdateState=0" }));
    EXPECT_TRUE (recorder.changesOf ("NumOutputs").isEmpty());
}

TEST_F (MidiPortManagerTest, RestoresStoredNumOutputsWithEcho)
{
    // The count is stored before the recorder and the manager exist, so restoring it is not heard
    // as a change.
    storeNumOutputs (16);
    TreeRecorder recorder (appTree);
    build();

    auto expected = numberedPorts (1, 16);
    expected.insert (0, Quorvane::LoopbackDeviceName);
    expected.add (Quorvane::MergerDeviceName);
    // Both lists are sorted, so the comparison does not depend on the order in which the ports
    // were created.
    expected.sort (false);
    auto actual = sources();
    actual.sort (false);
    EXPECT_EQ (actual, expected);
    EXPECT_EQ (BmidiWrapper::getNumPorts(), 16);

    // The recorder listens on port 16's source; what is sent to that port's destination must come
    // back there as an echo.
    Bmidi::TestHooks::SourceRecorder out (makeNumberedPortName (16));
    const juce::uint8 note[] = { 0x90, 0x3c, 0x64 };
    ASSERT_TRUE (Bmidi::sendToDestination (makeNumberedPortName (16), note, 3));
    EXPECT_TRUE (out.waitForPackets (1));

    Bmidi::TestHooks::SourceRecorder loop (Quorvane::LoopbackDeviceName);
    ASSERT_TRUE (Bmidi::sendToDestination (Quorvane::LoopbackDeviceName, note, 3));
    EXPECT_TRUE (loop.waitForPackets (1));

    quorvanetest::runMessageLoopFor (20);
    // Restoring an unchanged count writes nothing back to NumOutputs.
    EXPECT_TRUE (recorder.changesOf ("NumOutputs").isEmpty());
}

TEST_F (MidiPortManagerTest, ExistingPortsBeyondTheStoredCountWin)
{
    // Three numbered ports exist before the manager starts, one more than the stored count of 2.
    for (int k = 1; k <= 3; ++k)
        BmidiWrapper::createNewDevice (makeNumberedPortName (k), true);

    storeNumOutputs (2);
    TreeRecorder recorder (appTree);
    build();

    // The manager adopts the larger existing count and writes it back exactly once.
    EXPECT_EQ ((int) portTree()[MidiPortManagerProperties::NumOutputsId], 3);
    EXPECT_EQ (recorder.changesOf ("NumOutputs"), names ({ "NumOutputs=3" }));
    EXPECT_EQ (manager->appliedNumOutputs.load(), 3);
}

TEST_F (MidiPortManagerTest, NumOutputsChangesFollowTheTree)
{
    storeNumOutputs (16);
    build();
    quorvanetest::runMessageLoopFor (10); // the start's own PortUpdateState writes

    struct Case
    {
        int numOutputs;
        juce::StringArray expectedLog;
        bool loopbackExists;
    };

    // Every numbered port that is kept is reconnected, in ascending order.
    auto reconnect = [] (int from, int to)
    {
        juce::StringArray log;

        for (int k = from; k <= to; ++k)
            log.add ("Connect(" + makeNumberedPortName (k) + ")");

        return log;
    };

    // Each removed port is disconnected first and then removed, in ascending order.
    auto removeLog = [] (int from, int to)
    {
        juce::StringArray log;

        for (int k = from; k <= to; ++k)
        {
            log.add ("Disconnect(" + makeNumberedPortName (k) + ")");
            log.add ("RemovePort(" + makeNumberedPortName (k) + ")");
        }

        return log;
    };

    // Each new port is added and then connected. The AddPort entry is in the form the hooks log
    // it.
    auto createLog = [] (int from, int to)
    {
        juce::StringArray log;

        for (int k = from; k <= to; ++k)
        {
            log.add ("AddPort(" + makeNumberedPortName (k) + "|" + makeNumberedPortName (k) + ")");
            log.add ("Connect(" + makeNumberedPortName (k) + ")");
        }

        return log;
    };

    auto joined = [] (juce::StringArray a, const juce::StringArray& b)
    {
        a.addArray (b);
        return a;
    };

    // The cases run in sequence on one manager, each starting from the count the previous case
    // left: 16 to 8 removes ports 9 to 16 and reconnects 1 to 8; 8 to 12 reconnects 1 to 8 and
    // creates 9 to 12; 12 to 0 removes all numbered ports; 0 to -1 also removes the loopback; and
    // -1 to 4 creates ports 1 to 4 without bringing the loopback back.
    const Case cases[] = {
        { 8, joined (removeLog (9, 16), reconnect (1, 8)), true },
        { 12, joined (reconnect (1, 8), createLog (9, 12)), true },
        { 0, removeLog (1, 12), true },
        { -1, names ({ "Disconnect(Partiscope Loopback)", "RemovePort(Partiscope Loopback)" }), false },
        { 4, createLog (1, 4), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numOutputs);
        Bmidi::TestHooks::clearCallLog();
        // A fresh recorder for each case, so only this case's two PortUpdateState writes are
        // counted.
        TreeRecorder recorder (appTree);

        juce::ValueTree child = portTree();
        // The manager reacts inside this call, so the call log is checked directly after it,
        // without running the message loop.
        child.setProperty (MidiPortManagerProperties::NumOutputsId, c.numOutputs, nullptr);

        EXPECT_EQ (Bmidi::TestHooks::getCallLog(), c.expectedLog);
        // -1 means no numbered ports, so the expected port count is never below 0.
        EXPECT_EQ (BmidiWrapper::getNumPorts(), juce::jmax (0, c.numOutputs));

        // Exactly these ports exist, each with a destination but the merger's.
        auto expectedSources = numberedPorts (1, c.numOutputs);
        auto expectedDestinations = expectedSources;

        if (c.loopbackExists)
        {
            expectedSources.add (Quorvane::LoopbackDeviceName);
            expectedDestinations.add (Quorvane::LoopbackDeviceName);
        }

        expectedSources.add (Quorvane::MergerDeviceName);
        auto actualSources = sources();
        auto actualDestinations = Bmidi::TestHooks::getDestinationNames();

        for (auto* list : { &expectedSources, &expectedDestinations, &actualSources, &actualDestinations })
            list->sort (false);

        EXPECT_EQ (actualSources, expectedSources);
        EXPECT_EQ (actualDestinations, expectedDestinations);
        EXPECT_EQ (sources().contains (Quorvane::LoopbackDeviceName), c.loopbackExists);
        EXPECT_TRUE (sources().contains (Quorvane::MergerDeviceName));
        // The applied count keeps the value as written, so -1 stays -1.
        EXPECT_EQ (manager->appliedNumOutputs.load(), c.numOutputs);
        EXPECT_EQ (updateStates (recorder, 2), names ({ "PortUpdateState=1", "PortUpdateState=0" }));
    }
}

TEST_F (MidiPortManagerTest, ForcedUnchangedWriteReopensEveryPortAndReports)
{
    storeNumOutputs (2);
    build();
    quorvanetest::runMessageLoopFor (10);
    Bmidi::TestHooks::clearCallLog();
    TreeRecorder recorder (appTree);

    portTree().setProperty (MidiPortManagerProperties::NumOutputsId, 2, nullptr); // unchanged: nothing
    EXPECT_TRUE (Bmidi::TestHooks::getCallLog().isEmpty());

    // A forced change message for the same count reconnects each existing numbered port and
    // neither adds nor removes any.
    portTree().sendPropertyChangeMessage (MidiPortManagerProperties::NumOutputsId);
    EXPECT_EQ (Bmidi::TestHooks::getCallLog(), names ({ "Connect(Partiscope Port 01)", "Connect(Partiscope Port 02)" }));
    EXPECT_EQ (updateStates (recorder, 2), names ({ "PortUpdateState=1", "PortUpdateState=0" }));
}

TEST_F (MidiPortManagerTest, OddlyNumberedPortsAreNeverRemoved)
{
    // These names do not fit the numbered form exactly: one uses number 00, one has no digits and
    // one has another prefix.
    for (const auto* name : { "Partiscope Port 00", "Partiscope Port X", "Other Port 7" })
        BmidiWrapper::createNewDevice (name, true);

    build();
    // Dropping to zero outputs removes only ports whose names match the numbered form.
    manager->setNumOutputs (0);

    for (const auto* name : { "Partiscope Port 00", "Partiscope Port X", "Other Port 7" })
        EXPECT_TRUE (sources().contains (name)) << name;
}

TEST_F (MidiPortManagerTest, MergerSwitchAndPortCountUpdates)
{
    build();
    Bmidi::TestHooks::SourceRecorder merged (Quorvane::MergerDeviceName);
    const juce::uint8 note[] = { 0x90, 0x3c, 0x64 };
    // The packet is counted without waiting, so sending to the merger port delivers at once.
    manager->bmidiWrapper->sendToMergerPort (note, 3);
    EXPECT_EQ (merged.getPackets().size(), 1u);

    // Switching the merger off removes its source and clears its handle, so the next send is
    // dropped and the count stays at 1.
    manager->setMergerPortActive (false);
    EXPECT_FALSE (sources().contains (Quorvane::MergerDeviceName));
    EXPECT_EQ (manager->bmidiWrapper->getMergerPortHandle(), nullptr);
    manager->bmidiWrapper->sendToMergerPort (note, 3);
    EXPECT_EQ (merged.getPackets().size(), 1u);

    // Switched off, a port-count update removes a merger port that came back.
    BMIDI_AddPort (BmidiWrapper::bmidiPortApplicationID, Quorvane::MergerDeviceName, {}, nullptr);
    manager->setNumOutputs (1);
    EXPECT_FALSE (sources().contains (Quorvane::MergerDeviceName));

    // Switched on, an update recreates it when missing.
    manager->mergerWanted = true;
    manager->setNumOutputs (1);
    EXPECT_TRUE (sources().contains (Quorvane::MergerDeviceName));
    EXPECT_NE (manager->bmidiWrapper->getMergerPortHandle(), nullptr);

    // Switched off again, the update withdraws the merger handle before it closes and removes
    // the port, so the merger cannot send into a port that is gone.
    manager->mergerWanted = false;
    Bmidi::TestHooks::clearCallLog();
    manager->setNumOutputs (1);
    EXPECT_EQ (manager->bmidiWrapper->getMergerPortHandle(), nullptr);
    EXPECT_FALSE (sources().contains (Quorvane::MergerDeviceName));
    EXPECT_EQ (Bmidi::TestHooks::getCallLog()[0], "Disconnect(Quorvane Merger Port)");
    EXPECT_EQ (Bmidi::TestHooks::getCallLog()[1], "RemovePort(Quorvane Merger Port)");

    manager->mergerWanted = true;
    manager->setNumOutputs (1);

    // The update has already recreated the port, and switching the merger on again leaves one
    // usable merger source. That source has no destination.
    manager->setMergerPortActive (true);
    Bmidi::TestHooks::SourceRecorder mergedAgain (Quorvane::MergerDeviceName);
    manager->bmidiWrapper->sendToMergerPort (note, 3);
    EXPECT_EQ (mergedAgain.getPackets().size(), 1u);
    EXPECT_TRUE (Bmidi::TestHooks::getDestinationNames().indexOf (Quorvane::MergerDeviceName) < 0);
}

TEST_F (MidiPortManagerTest, FailuresLeavePortsClosedAndTheUpdateStillEnds)
{
    // Port 2 is added but cannot be connected, and port 3 cannot be added at all.
    Bmidi::TestHooks::failConnect (makeNumberedPortName (2));
    Bmidi::TestHooks::failAddPort (makeNumberedPortName (3));
    storeNumOutputs (4);
    TreeRecorder recorder (appTree);
    build();

    // Ports 1, 2 and 4 exist. The failed connect is recorded in failedDevices, and the applied
    // count still holds the requested 4.
    EXPECT_EQ (BmidiWrapper::getNumPorts(), 3);
    EXPECT_FALSE (sources().contains (makeNumberedPortName (3)));
    EXPECT_TRUE (manager->bmidiWrapper->failedDevices.contains (makeNumberedPortName (2)));
    EXPECT_EQ (manager->appliedNumOutputs.load(), 4);
    EXPECT_EQ (updateStates (recorder, 2), names ({ "PortUpdateState=1", "PortUpdateState=0" }));

    // The port that could not be opened does not echo; its neighbour does.
    Bmidi::TestHooks::SourceRecorder out2 (makeNumberedPortName (2)), out4 (makeNumberedPortName (4));
    const juce::uint8 clock = 0xf8;
    Bmidi::sendToDestination (makeNumberedPortName (2), &clock, 1);
    Bmidi::sendToDestination (makeNumberedPortName (4), &clock, 1);
    // Waits for both sends before the recorders are read.
    ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());
    EXPECT_TRUE (out2.getPackets().empty());
    EXPECT_EQ (out4.getPackets().size(), 1u);
}

TEST_F (MidiPortManagerTest, AMergerPortThatCannotBeMadeLeavesNothingToSendInto)
{
    // The merger cannot be added and the loopback cannot be connected, so only the loopback's
    // source exists and the merger handle stays null.
    Bmidi::TestHooks::failAddPort (Quorvane::MergerDeviceName);
    Bmidi::TestHooks::failConnect (Quorvane::LoopbackDeviceName);
    TreeRecorder recorder (appTree);
    build();

    EXPECT_EQ (sources(), names ({ Quorvane::LoopbackDeviceName }));
    EXPECT_EQ (manager->bmidiWrapper->getMergerPortHandle(), nullptr);
    EXPECT_EQ (manager->bmidiWrapper->failedDevices,
               names ({ Quorvane::LoopbackDeviceName, Quorvane::LoopbackDeviceName, Quorvane::MergerDeviceName }));
    EXPECT_EQ (updateStates (recorder, 2), names ({ "PortUpdateState=1", "PortUpdateState=0" }));

    const juce::uint8 note[] = { 0x90, 0x3c, 0x64 };
    // The send count is unchanged, so a null merger handle means sendToMergerPort sends nothing.
    const auto sendsBefore = Bmidi::TestHooks::getSendCount();
    manager->bmidiWrapper->sendToMergerPort (note, 3);
    EXPECT_EQ (Bmidi::TestHooks::getSendCount(), sendsBefore);

    // The loopback exists but was never opened, so it does not echo.
    Bmidi::TestHooks::SourceRecorder loop (Quorvane::LoopbackDeviceName);
    ASSERT_TRUE (Bmidi::sendToDestination (Quorvane::LoopbackDeviceName, note, 3));
    ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());
    EXPECT_TRUE (loop.getPackets().empty());
}

TEST_F (MidiPortManagerTest, InvalidApplicationTreeMakesOnlyTheMergerPort)
{
    // An invalid tree gives no properties child and no loopback; only the merger port is made.
    manager = std::make_unique<MidiPortManager> (juce::ValueTree());
    EXPECT_EQ (sources(), names ({ Quorvane::MergerDeviceName }));
    EXPECT_FALSE (manager->properties.state.isValid());
}

TEST_F (MidiPortManagerTest, PostedUpdateStateWriteDoesNotOutliveTheManager)
{
    TreeRecorder recorder (appTree);
    build();
    auto tree = portTree();
    manager.reset(); // the writes of 1 and 0 are still queued
    quorvanetest::runMessageLoopFor (30);
    // Once the manager is gone, its queued writes of 1 and 0 never reach the tree.
    EXPECT_TRUE (recorder.changesOf ("PortUpdateState").isEmpty());
    EXPECT_FALSE (tree.hasProperty (MidiPortManagerProperties::PortUpdateStateId));
}

TEST_F (MidiPortManagerTest, DestructionMakesNoKitCall)
{
    storeNumOutputs (2);
    build();
    Bmidi::TestHooks::clearCallLog();
    // Destroying the manager makes no kit call, so its ports stay: the log is empty and 2 ports
    // remain.
    manager.reset();
    EXPECT_TRUE (Bmidi::TestHooks::getCallLog().isEmpty());
    EXPECT_EQ (BmidiWrapper::getNumPorts(), 2);
}

// The hub's end may take its time: a port that is slow to take the ends of its held notes keeps
// the supervision thread waiting for the manager's lock meanwhile. Its stop then waits for it
// instead of killing it, which would abort the hub. Run in a child process of its own, so that
// such an abort fails the test.
TEST_F (MidiPortManagerTest, AQuitThatWaitsForASlowPortLetsTheSupervisionThreadEnd)
{
    // The threadsafe style runs the test binary again for the child process, so the child starts
    // from a clean state.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto quitWithANoteHeldOnASlowPort = [this]
    {
        // While this watch is in scope, a JUCE assertion ends the child, so it cannot reach the
        // exit with code 0 below.
        quorvanetest::JuceAssertionWatch killedByForce (quorvanetest::JuceAssertionWatch::Reaction::endTheProgram);
        storeNumOutputs (1);
        build();
        manager->startThread();

        const juce::uint8 noteOn[] = { 0x90, 60, 100 };
        const auto sent = Bmidi::sendToDestination (makeNumberedPortName (1), noteOn, 3);
        const auto delivered = Bmidi::TestHooks::waitUntilDelivered();

        // Longer than the supervision thread's pause, so that it wakes and waits for the lock.
        Bmidi::TestHooks::delaySends (1500);
        manager.reset();

        // A thread killed in its wait for the lock aborts once it gets it and pauses again.
        juce::Thread::sleep (300);
        // _Exit skips destructors and exit handlers, so the exit code reflects only whether the
        // held note was sent and delivered.
        std::_Exit (sent && delivered ? 0 : 1);
    };

    // The empty pattern accepts any output on stderr; only the exit code is judged.
    EXPECT_EXIT (quitWithANoteHeldOnASlowPort(), ::testing::ExitedWithCode (0), "");
}

TEST_F (MidiPortManagerTest, CallbacksConvertAndSkipUnsetMembers)
{
    MidiPortManagerCallbacks callbacks (true);
    // Both objects wrap the same state tree, so a write through `other` is heard by `callbacks`.
    MidiPortManagerProperties other (callbacks.state);
    juce::Array<int> ints;
    juce::StringArray labels;
    int redirected = 0;

    callbacks.onNumOutputsChanged = [&] (int v) { ints.add (v); };
    callbacks.onPortConfigurationChanged = [&] (juce::String s) { labels.add (s); };
    callbacks.onTreeRedirected = [&] { ++redirected; };

    callbacks.state.setProperty (MidiPortManagerProperties::NumOutputsId, "12", nullptr);
    // Text that is not a number reads as 0, which is why the expected values are 12 and then 0.
    callbacks.state.setProperty (MidiPortManagerProperties::NumOutputsId, "abc", nullptr);
    // No callback is set for this member, so the change is skipped without a call.
    callbacks.state.setProperty (MidiPortManagerProperties::WantedNumOutputsId, 5, nullptr); // unset member
    other.setPortConfiguration ("Partiscope 2 x1");
    // A write through `callbacks` itself does not reach its own onPortConfigurationChanged, yet
    // `other` reads the new value.
    callbacks.setPortConfiguration ("not heard by the writer");

    EXPECT_EQ (ints, (juce::Array<int> { 12, 0 }));
    EXPECT_EQ (labels, names ({ "Partiscope 2 x1" }));
    EXPECT_EQ (other.getPortConfiguration(), "not heard by the writer");

    juce::ValueTree parent ("AppProperties");
    // Redirecting to the parent fires onTreeRedirected once. The state becomes the parent's first
    // child and holds no properties.
    callbacks.init (parent, true, false);
    EXPECT_EQ (redirected, 1);
    EXPECT_EQ (parent.getChild (0), callbacks.state);
    EXPECT_EQ (callbacks.state.getNumProperties(), 0);
}

TEST_F (MidiPortManagerTest, AHugeStoredCountIsBoundedAndWrittenBackBounded)
{
    // One value just above the limit and the largest int; both must come out as exactly
    // maxNumOutputs.
    for (auto stored : { MidiPortManager::maxNumOutputs + 1, std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (stored);
        // Each pass starts from no manager, empty hooks and no child, because storeNumOutputs
        // appends a new child on every call.
        manager.reset();
        Bmidi::TestHooks::reset();
        appTree.removeAllChildren (nullptr);

        storeNumOutputs (stored);
        build();
        EXPECT_EQ (BmidiWrapper::getNumPorts(), MidiPortManager::maxNumOutputs);
        EXPECT_EQ (manager->appliedNumOutputs.load(), MidiPortManager::maxNumOutputs);
        // Writing back the bounded count keeps the tree's NumOutputs equal to the number of ports
        // that really exist.
        EXPECT_EQ ((int) portTree().getProperty (MidiPortManagerProperties::NumOutputsId),
                   MidiPortManager::maxNumOutputs)
            << "the tree must name the ports that exist";
    }
}

TEST_F (MidiPortManagerTest, SupervisionThreadRestoresAPortThatVanished)
{
    storeNumOutputs (2);
    build();
    quorvanetest::runMessageLoopFor (10);

    const auto name = makeNumberedPortName (2);
    // Removes port 2 directly through the kit, so the manager is not told.
    BMIDI_RemovePort (BmidiWrapper::bmidiPortApplicationID, BMIDI_GetPortIndexByName (BmidiWrapper::bmidiPortApplicationID, name));
    ASSERT_FALSE (sources().contains (name));

    manager->startThread();
    // The supervision thread must notice that the port is missing and add it again within 3000.
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&] { return sources().contains (name); }, 3000));
    manager->stopThread (2000);
}

TEST_F (MidiPortManagerTest, APortThatGoesAwayFirstEndsForItsReadersWhatItsEchoLeftSounding)
{
    using Bytes = std::vector<juce::uint8>;
    using Packets = std::vector<Bytes>;

    struct Case
    {
        const char* description;
        juce::String port;
        std::function<void (std::unique_ptr<MidiPortManager>&)> goAway;
        size_t endsOnPort04; // port 04 holds one note
    };

    // Three ways for a port to go away: the count drops below port 05, the count -1 drops the
    // loopback together with every numbered port, or the manager is destroyed. Port 04 survives
    // only in the first case, so only there does it get no end of its own.
    const Case cases[] = {
        { "the count goes down under port 05", makeNumberedPortName (5), [] (auto& m) { m->setNumOutputs (4); }, 0 },
        { "the loopback and every numbered port are dropped", Quorvane::LoopbackDeviceName,
          [] (auto& m) { m->setNumOutputs (-1); }, 1 },
        { "the hub quits", makeNumberedPortName (5), [] (auto& m) { m.reset(); }, 1 },
    };

    // Held: ch1 key 60, ch1 sustain, ch2 key 64. Ended on the way: ch1 key 62 (note-off),
    // ch1 key 65 (velocity 0), ch3 key 67 (all notes off), ch3 soft pedal (reset all controllers).
    const Packets stream = { { 0x90, 60, 100 }, { 0x91, 64, 90 }, { 0xb0, 64, 127 }, { 0x90, 62, 80 },
                             { 0x80, 62, 0 }, { 0x90, 65, 70 }, { 0x90, 65, 0 }, { 0x92, 67, 60 },
                             { 0xb2, 123, 0 }, { 0xb2, 67, 127 }, { 0xb2, 121, 0 }, { 0xb0, 7, 100 } };
    // The ends expected on the port that goes away, in this order, after the whole stream.
    const Packets ends = { { 0x80, 60, 0 }, { 0xb0, 64, 0 }, { 0x81, 64, 0 } };
    const Bytes heldOnPort04 = { 0x9f, 1, 1 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        manager.reset();
        Bmidi::TestHooks::reset();
        appTree.removeAllChildren (nullptr);
        // Each case builds a fresh manager with five numbered ports besides the loopback.
        storeNumOutputs (5);
        build();

        Bmidi::TestHooks::SourceRecorder out (c.port), out04 (makeNumberedPortName (4));
        // The recorder must be connected before anything is sent, so no echoed packet is missed.
        ASSERT_TRUE (out.isConnected());

        for (const auto& message : stream)
            ASSERT_TRUE (Bmidi::sendToDestination (c.port, message.data(), (int) message.size()));

        ASSERT_TRUE (Bmidi::sendToDestination (makeNumberedPortName (4), heldOnPort04.data(), 3));
        ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());

        // The port goes away while its notes are still held.
        c.goAway (manager);

        auto expected = stream;
        expected.insert (expected.end(), ends.begin(), ends.end());
        EXPECT_EQ (out.getPackets(), expected) << "the stream whole, once and in order, then the ends";

        const auto packets04 = out04.getPackets();
        ASSERT_EQ (packets04.size(), 1 + c.endsOnPort04);
        EXPECT_EQ (packets04[0], heldOnPort04);

        if (c.endsOnPort04 > 0)
        {
            // Port 04's one held note is ended with this message.
            EXPECT_EQ (packets04[1], (Bytes { 0x8f, 1, 0 }));
        }
    }
}

TEST_F (MidiPortManagerTest, APortThatComesBackEndsOnlyWhatWentThroughItSince)
{
    storeNumOutputs (5);
    build();
    const auto port05 = makeNumberedPortName (5);
    const juce::uint8 before[] = { 0x90, 60, 100 }, since[] = { 0x90, 61, 100 };
    ASSERT_TRUE (Bmidi::sendToDestination (port05, before, 3));
    ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());

    // Removing port 05 ends key 60. The port is then made again, and the recorder is attached only
    // afterwards, so it sees only what comes later.
    manager->setNumOutputs (4);
    manager->setNumOutputs (5);
    Bmidi::TestHooks::SourceRecorder out (port05);
    ASSERT_TRUE (Bmidi::sendToDestination (port05, since, 3));
    ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());
    // This second removal ends only key 61, and destroying the manager afterwards ends nothing
    // more.
    manager->setNumOutputs (4);
    manager.reset();

    using Bytes = std::vector<juce::uint8>;
    EXPECT_EQ (out.getPackets(), (std::vector<Bytes> { { 0x90, 61, 100 }, { 0x80, 61, 0 } }))
        << "key 60 was ended when the port first went, and once only";
}
