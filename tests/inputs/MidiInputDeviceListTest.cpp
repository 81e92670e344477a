/*
 * Tests MidiInputDeviceList, which turns the simulated MIDI inputs that the fixture registers into
 * a tree of device entries. Each test adds inputs, runs the list's scanner, and then reads the
 * entries back through listProperties. A list only changes when a scan runs, so every change to
 * the inputs is followed by scan() before anything is checked. The tests cover which names are
 * dropped or marked hidden, the sort order, the keys of a fresh entry, state lost on unplug or
 * rename, lookups, the XML text, the order of listener calls, and entries reloaded from the
 * runtime tree.
 */
#include "DeviceTestFixture.h"
#include "MidiInputDeviceList.h"

#include <gtest/gtest.h>

using namespace Quorvane;

namespace
{
// A device whose name this catches gets no entry at all. The first test's table fixes which names
// that means: one of the two prefixes, whitespace, the word Port, whitespace and digits.
const juce::String excludePattern ("(Partiscope|Quorvane)\\sPort\\s\\d+");
// A matching device keeps its entry but has IsHidden set. Because of \s*, the form with no space
// between the words is hidden as well, and in the first test a trailing " 2" after the match
// leaves the entry unhidden.
const juce::String hidePattern ("(Partiscope|Quorvane)\\s*Loopback");

// Each test starts with a fresh list built over the fixture's application, after the fixture's
// trees already exist.
class MidiInputDeviceListTest : public inputstest::DeviceTestFixture
{
protected:
    // Used for the member initializer and again after list.reset() in the construction test, so
    // that a list can be rebuilt over a tree the test has filled beforehand.
    std::unique_ptr<MidiInputDeviceList> makeList()
    {
        return std::make_unique<MidiInputDeviceList> (*app, false, excludePattern, hidePattern);
    }

    // The tests read entries straight after this call without running a message loop, so the list
    // is expected to be updated by the time the scan returns.
    void scan() { list->getScanner().scanDevices(); }

    // Names come back in list order, so comparing this array also checks the sort.
    juce::StringArray listedNames() const
    {
        juce::StringArray names;

        for (auto& d : list->listProperties.getDevices())
            names.add (d.getName());

        return names;
    }

    // Base classes are initialized before members, so the fixture's app exists by the time
    // makeList runs here.
    std::unique_ptr<MidiInputDeviceList> list = makeList();
};
} // namespace

TEST_F (MidiInputDeviceListTest, ExcludesNumberedPortsAndHidesTheLoopbackOnlyWhenTheMatchEndsTheName)
{
    struct Case
    {
        const char* name;
        bool listed;
        bool hidden;
    };

    // Each row gives a device name, whether it should get an entry, and whether that entry should
    // be hidden. The rows get identifiers id-1 to id-12 in table order.
    const Case cases[] = {
        { "Partiscope Port 1", false, false },
        { "Partiscope Port 12", false, false },
        { "Quorvane Port 3", false, false },
        { "My Partiscope Port 2", false, false },
        { "Partiscope Port 2 (copy)", true, false },
        { "Partiscope Port", true, false },
        { "Partiscope Port 1 Partiscope Port 2", true, false },
        { "Partiscope Loopback", true, true },
        { "QuorvaneLoopback", true, true },
        { "Partiscope Loopback 2", true, false },
        { "Quorvane Merger Port", true, false },
        { "Keys", true, false },
    };

    int id = 0;

    // The pre-increment makes the identifiers start at 1.
    for (auto& c : cases)
        addInput (c.name, "id-" + juce::String (++id));

    scan();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The entry starts on an invalid tree and becomes valid only if a listed device has
        // exactly this name, so isValid tells whether the name was listed.
        MidiDeviceProperties entry (juce::ValueTree{});

        for (auto& d : list->listProperties.getDevices())
            if (d.getName() == c.name)
                entry.state = d.state;

        EXPECT_EQ (entry.isValid(), c.listed);

        if (entry.isValid())
        {
            EXPECT_EQ (entry.getIsHidden(), c.hidden);
            // Inputs added through the fixture are typed as Input.
            EXPECT_EQ (entry.state[MidiDeviceProperties::TypeId].toString(), "Input");
        }
    }
}

TEST_F (MidiInputDeviceListTest, EntriesAreSortedByNameNaturallyIgnoringCaseAndEqualNamesKeepArrivalOrder)
{
    addInput ("b", "1");
    addInput ("A", "2");
    addInput ("a10", "3");
    addInput ("a9", "4");
    scan();
    // Natural, case-insensitive order: "A" sorts before "a9", and "a9" before "a10" because 9 is
    // less than 10 as a number.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "A", "a9", "a10", "b" }));

    // The two Twin inputs arrive in separate scans, so the second arrives later. Both keep entries
    // because their identifiers differ, and both sort after "b", at indices 4 and 5.
    addInput ("Twin", "5");
    scan();
    addInput ("Twin", "6");
    scan();

    auto devices = list->listProperties.getDevices();
    ASSERT_EQ (devices.size(), 6);
    EXPECT_EQ (devices[4].getIdentifier(), "5");
    // Between equal names, the entry that arrived first stays first.
    EXPECT_EQ (devices[5].getIdentifier(), "6");
}

TEST_F (MidiInputDeviceListTest, ANewEntryHoldsTheDefaultsInOrder)
{
    addInput ("Keys", "hw-1");
    scan();

    auto entry = list->listProperties.getDevice (0);
    ASSERT_TRUE (entry.isValid());

    juce::StringArray keys;

    for (int i = 0; i < entry.state.getNumProperties(); ++i)
        keys.add (entry.state.getPropertyName (i).toString());

    // The property order is the order in which a new entry writes its defaults. The XML test below
    // serializes attributes in this same order.
    EXPECT_EQ (keys, juce::StringArray ({ "Name", "Identifier", "Type", "IsAvailableOnThisDevice", "Selected",
                                          "ConnectedAppIdentifier", "ConnectionError", "IsHidden", "AddToMerger" }));
    EXPECT_EQ (entry.state[MidiDeviceProperties::ConnectedAppIdentifierId].toString(), "");
    EXPECT_EQ (entry.getConnectionError(), 0);
    EXPECT_FALSE (entry.getAddToMerger());
}

TEST_F (MidiInputDeviceListTest, AnUnpluggedInputLosesItsEntryAndComesBackWithDefaults)
{
    addInput ("Keys", "hw-1");
    scan();
    // The merge tick is set only so that its loss can be seen after the input is plugged back in.
    list->listProperties.getDevice (0).setValue<bool> (true, MidiDeviceProperties::AddToMergerId, true);

    MidiInputTestHooks::removeInput ("hw-1");
    scan();
    // Removing the input and scanning again deletes its entry outright rather than marking it
    // unavailable.
    EXPECT_EQ (list->listProperties.getNumDevices(), 0);

    addInput ("Keys", "hw-1");
    scan();
    ASSERT_EQ (list->listProperties.getNumDevices(), 1);
    EXPECT_FALSE (list->listProperties.getDevice (0).getAddToMerger());
}

TEST_F (MidiInputDeviceListTest, ARenamedInputGetsAFreshEntryAtItsSortedPlace)
{
    addInput ("Alpha", "x");
    addInput ("Mid", "m");
    scan();
    // Index 0 is Alpha, which sorts before Mid. Its error flag is set so that the test can show
    // the flag is not carried to the renamed entry.
    list->listProperties.getDevice (0).setValue<int> (1, MidiDeviceProperties::ConnectionErrorId, true);

    MidiInputTestHooks::renameInput ("x", "Zulu");
    scan();

    // Zulu sorts after Mid, so the renamed input moves from index 0 to index 1.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Mid", "Zulu" }));
    // An error of 0 shows that the entry was built fresh rather than moved.
    EXPECT_EQ (list->listProperties.getDevice (1).getConnectionError(), 0);
}

TEST_F (MidiInputDeviceListTest, LookupsOutsideTheListGiveInvalidEntries)
{
    addInput ("Keys", "hw-1");
    scan();

    EXPECT_FALSE (list->listProperties.getDevice (-1).isValid());
    EXPECT_FALSE (list->listProperties.getDevice (1).isValid());
    EXPECT_TRUE (list->listProperties.getDevice (0).isValid());
    // A lookup by MidiDeviceInfo matches on the identifier alone. The right name with another
    // identifier misses, and any name with hw-1 hits.
    EXPECT_FALSE (list->listProperties.getDevice (juce::MidiDeviceInfo ("Keys", "other")).isValid());
    EXPECT_TRUE (list->listProperties.getDevice (juce::MidiDeviceInfo ("whatever", "hw-1")).isValid());
}

TEST_F (MidiInputDeviceListTest, GivesTheDeviceListAsTheXmlTextClientsReceive)
{
    // An empty list still gives the XML header and a self-closed root, with CRLF line endings.
    EXPECT_EQ (list->listProperties.getDevicesAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<AvailableDevices/>\r\n");

    addInput ("Keys", "hw-1");
    // This port is added through the virtual-port kit, not through addInput. Its identifier is
    // assigned there, so the test reads it back from the list.
    ASSERT_EQ (BMIDI_AddPort ("Partiscope", "Partiscope Loopback", "Partiscope Loopback", nullptr), bmidiOk);
    scan();
    list->listProperties.getDevice (0).setValue<bool> (true, MidiDeviceProperties::AddToMergerId, true);

    // Keys sorts before the loopback, which puts the loopback at index 1.
    const auto loopbackId = list->listProperties.getDevice (1).getIdentifier();

    // Attributes follow the default key order, and long elements wrap onto aligned continuation
    // lines. The loopback shows IsHidden="1" and Keys shows the AddToMerger tick set above.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<AvailableDevices>\r\n"
        "  <MidiDeviceProperties Name=\"Keys\" Identifier=\"hw-1\" Type=\"Input\" IsAvailableOnThisDevice=\"0\"\r\n"
        "                        Selected=\"0\" ConnectedAppIdentifier=\"\" ConnectionError=\"0\" IsHidden=\"0\"\r\n"
        "                        AddToMerger=\"1\"/>\r\n"
        "  <MidiDeviceProperties Name=\"Partiscope Loopback\" Identifier=\"" +
        loopbackId + "\"\r\n"
                     "                        Type=\"Input\" IsAvailableOnThisDevice=\"0\" Selected=\"0\" ConnectedAppIdentifier=\"\"\r\n"
                     "                        ConnectionError=\"0\" IsHidden=\"1\" AddToMerger=\"0\"/>\r\n"
                     "</AvailableDevices>\r\n";

    EXPECT_EQ (list->listProperties.getDevicesAsString(), expected);
}

TEST_F (MidiInputDeviceListTest, ListenersHearOfTheLoopbackAndOfHidingInTheDocumentedOrder)
{
    // A separate callbacks object attached to the runtime tree hears the list's changes the way
    // any other client would.
    MidiInputDeviceListCallbacks follower (false);
    follower.attachTo (runtimeTree);

    juce::StringArray seen;
    follower.onLoopbackDeviceAdded = [&] (MidiDeviceProperties d)
    { seen.add ("loopback:" + d.getName()); };
    follower.onDeviceAdded = [&] (MidiDeviceProperties d)
    { seen.add ("added:" + d.getName() + ":" + d.state[MidiDeviceProperties::TypeId].toString()); };
    follower.onDevicesChanged = [&]
    { seen.add ("changed"); };
    follower.onIsHiddenChanged = [&] (MidiDeviceProperties d, bool hidden)
    { seen.add ("hidden:" + d.getName() + ":" + juce::String ((int) hidden)); };
    follower.onDeviceRemoved = [&] (MidiDeviceProperties d, int index)
    { seen.add ("removed:" + d.getName() + "@" + juce::String (index)); };
    follower.onListUpdated = [&]
    { seen.add ("list-updated"); };

    ASSERT_EQ (BMIDI_AddPort ("Partiscope", "Partiscope Loopback", "Partiscope Loopback", nullptr), bmidiOk);
    scan();
    // For a new hidden loopback port, the loopback callback comes first, then the addition (typed
    // Output here), then the change notice, and the hiding last.
    EXPECT_EQ (seen, juce::StringArray ({ "loopback:Partiscope Loopback", "added:Partiscope Loopback:Output", "changed",
                                          "hidden:Partiscope Loopback:1" }));

    seen.clear();
    // Writing the toggle through the follower's own state fires onListUpdated, which is why
    // "list-updated" comes before the removal.
    follower.state.setProperty (MidiInputDeviceListProperties::ListUpdatedToggleId, true, nullptr);
    // Index 0 is the only port on that virtual device.
    ASSERT_EQ (BMIDI_RemovePort ("Partiscope", 0), bmidiOk);
    scan();
    // The removal reports the entry's old position, 0, and is followed by a change notice.
    EXPECT_EQ (seen, juce::StringArray ({ "list-updated", "removed:Partiscope Loopback@0", "changed" }));
}

TEST_F (MidiInputDeviceListTest, ConstructionKeepsOnlyRememberedEntriesAndReusesThemByIdentifier)
{
    // The list is destroyed first so that the stored entries can be seeded into the tree before a
    // new list reads it.
    list.reset();
    auto listTree = runtimeTree.getChildWithName (MidiInputDeviceListProperties::ID);
    ASSERT_TRUE (listTree.isValid());

    struct Stored
    {
        const char* name;
        const char* identifier;
        juce::var remember;
    };

    // RememberDeviceId is true, false, absent and the integer 1. Only the true and 1 entries are
    // expected to survive construction.
    const Stored stored[] = { { "Kept", "k", true }, { "Dropped", "d", false }, { "NoFlag", "n", juce::var() }, { "One", "o", 1 } };

    for (auto& s : stored)
    {
        MidiDeviceProperties entry (true);
        entry.state.setProperty (MidiDeviceProperties::NameId, s.name, nullptr);
        entry.state.setProperty (MidiDeviceProperties::IdentifierId, s.identifier, nullptr);

        if (!s.remember.isVoid())
            entry.state.setProperty (MidiDeviceProperties::RememberDeviceId, s.remember, nullptr);

        listTree.appendChild (entry.state, nullptr);
    }

    list = makeList();
    // Both kept entries are listed even though no input with their identifiers has been scanned
    // yet.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Kept", "One" }));

    // The stored identifier "k" now appears under a name the hide pattern catches.
    addInput ("Partiscope Loopback", "k");
    scan();
    // Two entries mean the stored "k" entry was reused rather than joined by a new one.
    ASSERT_EQ (list->listProperties.getNumDevices(), 2);
    auto kept = list->listProperties.getDevice (juce::MidiDeviceInfo ({}, "k"));
    // The stored name stays, while Type and IsHidden are set from the scanned device.
    EXPECT_EQ (kept.getName(), "Kept");
    EXPECT_EQ (kept.state[MidiDeviceProperties::TypeId].toString(), "Input");
    EXPECT_TRUE (kept.getIsHidden());
}

TEST_F (MidiInputDeviceListTest, CallbacksReportEntryKeysWithTheNewValueAndTheirRedirection)
{
    MidiInputDeviceListCallbacks follower (false);
    juce::StringArray seen;
    // The callback is set before attaching, so attachTo itself reports the redirection once.
    follower.onTreeRedirected = [&] { seen.add ("redirected"); };
    follower.attachTo (runtimeTree);
    EXPECT_EQ (seen, juce::StringArray ({ "redirected" }));

    follower.onSelectedChanged = [&] (MidiDeviceProperties, bool v) { seen.add ("selected:" + juce::String ((int) v)); };
    follower.onIsAvailableOnThisDeviceChanged = [&] (MidiDeviceProperties, bool v) { seen.add ("available:" + juce::String ((int) v)); };
    follower.onAddToMergerChanged = [&] (MidiDeviceProperties d, bool v) { seen.add ("merge:" + d.getName() + ":" + juce::String ((int) v)); };

    addInput ("Keys", "hw-1");
    scan();
    seen.clear();

    auto entry = list->listProperties.getDevice (0).state;
    entry.setProperty (MidiDeviceProperties::SelectedId, true, nullptr);
    entry.setProperty (MidiDeviceProperties::IsAvailableOnThisDeviceId, true, nullptr);
    entry.setProperty (MidiDeviceProperties::AddToMergerId, true, nullptr);
    // ConnectionError has no callback member, so nothing is heard for it.
    entry.setProperty (MidiDeviceProperties::ConnectionErrorId, 1, nullptr); // no member for this key

    // Each callback receives the value just written, in the order of the writes.
    EXPECT_EQ (seen, juce::StringArray ({ "selected:1", "available:1", "merge:Keys:1" }));
}
