/*
 * Tests MidiDeviceScanner, which polls the simulated MIDI inputs, reports devices that appear and
 * disappear, and mirrors the current list as children of a "MidiDeviceScanner" tree under the
 * runtime tree. The fixture builds a scanner over the app and records each report as
 * "+name|identifier" or "-name|identifier". Most tests add or remove inputs through the hooks,
 * call scanDevices directly and compare the events and the mirror's identifiers. One test instead
 * leaves the polling to the scanner's own timer.
 */
#include "DeviceTestFixture.h"
#include "MidiDeviceScanner.h"

#include <gtest/gtest.h>

using namespace Quorvane;

namespace
{
class MidiDeviceScannerTest : public inputstest::DeviceTestFixture
{
protected:
    MidiDeviceScannerTest()
    {
        // Taken before the scanner exists, so the timer test measures the first poll from no later
        // than the scanner's start.
        constructedAtMs = juce::Time::getMillisecondCounterHiRes();
        scanner = std::make_unique<MidiDeviceScanner> (*app, 0);
        scanner->onDeviceAppeared = [this] (const juce::MidiDeviceInfo& d)
        { events.add ("+" + d.name + "|" + d.identifier); };
        scanner->onDeviceDisappeared = [this] (const juce::MidiDeviceInfo& d)
        { events.add ("-" + d.name + "|" + d.identifier); };
    }

    juce::StringArray mirrorIdentifiers() const
    {
        juce::StringArray ids;

        // Identifiers in the mirror's child order, which is the order the scanner keeps.
        for (const auto& child : scanner->getMirrorTree())
            ids.add (child[MidiDeviceScanner::Properties::IdentifierId].toString());

        return ids;
    }

    double constructedAtMs = 0;
    std::unique_ptr<MidiDeviceScanner> scanner;
    juce::StringArray events;
};

// Counts every change the mirror tree reports to a listener.
struct ChangeCounter : juce::ValueTree::Listener
{
    // Removed again on destruction; the four overrides together cover property changes, added and
    // removed children, and reordering.
    explicit ChangeCounter (juce::ValueTree t)
        : tree (t) { tree.addListener (this); }
    ~ChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++changes; }

    juce::ValueTree tree;
    int changes = 0;
};
} // namespace

TEST_F (MidiDeviceScannerTest, MirrorTreeIsAnEmptyChildOfTheRuntimeTree)
{
    auto mirror = scanner->getMirrorTree();
    ASSERT_TRUE (mirror.isValid());
    EXPECT_EQ (mirror.getParent(), runtimeTree);
    EXPECT_EQ (mirror.getType().toString(), "MidiDeviceScanner");
    EXPECT_EQ (mirror.getNumProperties(), 0);
    EXPECT_EQ (mirror.getNumChildren(), 0);

    MidiDeviceScanner second (*app, 0);
    EXPECT_EQ (second.getMirrorTree(), mirror) << "a second scanner adopts the existing mirror";
}

TEST_F (MidiDeviceScannerTest, NoDevicesReportNothing)
{
    scanner->scanDevices();
    scanner->scanDevices();
    EXPECT_TRUE (events.isEmpty());
    EXPECT_EQ (scanner->getMirrorTree().getNumChildren(), 0);
}

TEST_F (MidiDeviceScannerTest, FirstPollReportsEveryDeviceInNaturalCaseInsensitiveIdentifierOrder)
{
    struct Case
    {
        const char* what;
        juce::StringArray identifiersAdded;
        juce::StringArray expectedOrder;
    };

    const Case cases[] = {
        { "numbers sort by value", { "10", "9", "100" }, { "9", "10", "100" } },
        { "letter case is ignored", { "ABC10", "abc2" }, { "abc2", "ABC10" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from no inputs: the scan after the removal flushes the previous case's
        // devices, and clearing the events keeps only this case's appearances.
        MidiInputTestHooks::removeAllInputs();
        scanner->scanDevices();
        events.clear();

        for (auto& id : c.identifiersAdded)
            addInput ("Device " + id, id);

        // In natural order 9 < 10 < 100 by value; with case ignored, abc2 comes before ABC10
        // because 2 is less than 10.
        scanner->scanDevices();

        juce::StringArray expectedEvents;

        for (auto& id : c.expectedOrder)
            expectedEvents.add ("+Device " + id + "|" + id);

        EXPECT_EQ (events, expectedEvents);
        EXPECT_EQ (mirrorIdentifiers(), c.expectedOrder);
    }
}

TEST_F (MidiDeviceScannerTest, AnUnchangedPollReportsNothingAndLeavesTheMirrorAlone)
{
    addInput ("Keys", "1");
    addInput ("Pads", "2");
    scanner->scanDevices();
    events.clear();

    // Attached after the first scan, so it counts only what the unchanged second scan does to the
    // mirror.
    ChangeCounter counter (scanner->getMirrorTree());
    scanner->scanDevices();

    EXPECT_TRUE (events.isEmpty());
    EXPECT_EQ (counter.changes, 0);
}

TEST_F (MidiDeviceScannerTest, DisappearancesComeFirstHighestPositionFirstThenAppearancesInOrder)
{
    for (auto id : { "1", "2", "3", "4" })
        addInput (juce::String ("Dev ") + id, id);

    scanner->scanDevices();
    events.clear();

    MidiInputTestHooks::removeInput ("2");
    MidiInputTestHooks::removeInput ("4");
    addInput ("Dev 5", "5");
    addInput ("Dev 0", "0");
    // Removing 2 and 4 is reported as 4 first, then 2, by mirror position. 5 and 0, added in that
    // order, are reported sorted as 0 then 5, and the mirror ends as 0, 1, 3, 5.
    scanner->scanDevices();

    EXPECT_EQ (events, juce::StringArray ({ "-Dev 4|4", "-Dev 2|2", "+Dev 0|0", "+Dev 5|5" }));
    EXPECT_EQ (mirrorIdentifiers(), juce::StringArray ({ "0", "1", "3", "5" }));
}

TEST_F (MidiDeviceScannerTest, ARenamedDeviceIsReportedGoneThenNew)
{
    addInput ("Old Name", "7");
    scanner->scanDevices();
    events.clear();

    MidiInputTestHooks::renameInput ("7", "New Name");
    // The identifier stays 7 but the name differs, which must be reported as a removal followed by
    // an addition, leaving one child with the new name.
    scanner->scanDevices();

    EXPECT_EQ (events, juce::StringArray ({ "-Old Name|7", "+New Name|7" }));
    ASSERT_EQ (scanner->getMirrorTree().getNumChildren(), 1);
    EXPECT_EQ (scanner->getMirrorTree().getChild (0)[MidiDeviceScanner::Properties::NameId].toString(), "New Name");
}

TEST_F (MidiDeviceScannerTest, TheTimerPollsOnceASecondOnTheMessageThread)
{
    addInput ("Keys", "1");
    double firstReportAtMs = 0;
    // Replaces the fixture's handler to check the thread and to note when the first report came.
    scanner->onDeviceAppeared = [&] (const juce::MidiDeviceInfo& d)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        firstReportAtMs = juce::Time::getMillisecondCounterHiRes();
        events.add ("+" + d.name + "|" + d.identifier);
    };

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([this]
                                                    { return events.size() == 1; },
                                                    4000));
    EXPECT_EQ (events[0], "+Keys|1");
    // 900 ms rather than a full second leaves room for timer slack.
    EXPECT_GE (firstReportAtMs - constructedAtMs, 900.0) << "the first poll waits one period";

    addInput ("Pads", "2");
    const auto secondAddedAtMs = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([this]
                                                    { return events.size() == 2; },
                                                    4000));
    // The second report must come within 3000 ms of adding Pads, so polling goes on after the
    // first tick.
    EXPECT_LE (juce::Time::getMillisecondCounterHiRes() - secondAddedAtMs, 3000.0) << "the next tick polls again";
}

TEST_F (MidiDeviceScannerTest, ListeningCallbacksReportAddedAndRemovedRecordsWithTheirPosition)
{
    MidiDeviceScanner::Callbacks follower;
    // Follows the mirror tree from outside the scanner; the handlers set after startListening
    // still catch the later changes.
    follower.init (scanner->getMirrorTree(), false, false);
    follower.startListening();

    juce::StringArray seen;
    follower.onDeviceInfoAdded = [&] (const juce::MidiDeviceInfo& d)
    { seen.add ("+" + d.identifier); };
    follower.onDeviceInfoRemoved = [&] (const juce::MidiDeviceInfo& d, int index)
    { seen.add ("-" + d.identifier + "@" + juce::String (index)); };

    addInput ("A", "a");
    addInput ("B", "b");
    scanner->scanDevices();
    MidiInputTestHooks::removeInput ("b");
    scanner->scanDevices();

    // b sat at mirror position 1, behind a, so its removal reports index 1.
    EXPECT_EQ (seen, juce::StringArray ({ "+a", "+b", "-b@1" }));
    // A tree of another type converts to a default MidiDeviceInfo.
    EXPECT_EQ (MidiDeviceScanner::Properties::valueTreeToDeviceInfo (juce::ValueTree ("Other")), juce::MidiDeviceInfo());
}
