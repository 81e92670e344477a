/*
 * Tests how ServerRuntimeProperties lays out its runtime tree and refreshes each connected client,
 * and how ServerRuntimeCallbacks, attached to that tree, turns tree changes into calls. The
 * fixture attaches the callbacks first and records every client tree passed to the added, removed
 * and active-devices callbacks. Each test then changes the tree directly and inspects those
 * records or the client trees.
 */
#include "AppInfoProperties.h"
#include "ConnectionProperties.h"
#include "MidiInputDeviceListProperties.h"
#include "ServerRuntimeCallbacks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The state of a new ConnectionProperties, the tree type the callbacks look for in the client
// list.
juce::ValueTree makeClientTree()
{
    return ConnectionProperties (true).state;
}

/** Counts the property changes a tree reports, by key. */
struct ChangeRecorder : juce::ValueTree::Listener
{
    // The copied handle refers to the caller's tree, so the listener hears its changes; it is
    // removed on destruction so no callback reaches a destroyed recorder.
    explicit ChangeRecorder (juce::ValueTree t)
        : tree (t) { tree.addListener (this); }
    ~ChangeRecorder() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& key) override { keys.add (key.toString()); }

    juce::ValueTree tree;
    juce::StringArray keys;
};

class ServerRuntimeTrees : public ::testing::Test
{
protected:
    ServerRuntimeTrees()
    {
        // runtime is declared before callbacks, so its tree already exists when the callbacks
        // attach to it.
        callbacks.attachTo (runtime.state);
        callbacks.onClientAdded = [this] (const ConnectionProperties& c)
        { added.add (c.state); };
        callbacks.onClientRemoved = [this] (const ConnectionProperties& c)
        { removed.add (c.state); };
        callbacks.onClientActiveInputDevicesChanged = [this] (const ConnectionProperties& c, const juce::StringArray& ids)
        {
            activeChanges.add (c.state);
            lastActiveDevices = ids;
        };
    }

    juce::ValueTree clientList() { return runtime.getConnectedClients().state; }

    // Built with true; the last test shows that one built with false has no client list.
    ServerRuntimeProperties runtime{ true };
    ServerRuntimeCallbacks callbacks{ false };
    juce::Array<juce::ValueTree> added, removed, activeChanges;
    juce::StringArray lastActiveDevices;
};
} // namespace

TEST_F (ServerRuntimeTrees, FreshTreeEndsWithAnEmptyClientListAndNoNeededDevices)
{
    const auto& tree = runtime.state;

    ASSERT_TRUE (tree.hasType (RuntimeProperties::ID));
    ASSERT_GE (tree.getNumChildren(), 2);
    EXPECT_TRUE (tree.getChild (0).hasType (AppInfoProperties::ID));

    // The client list is expected as the last child, with the app info first and anything in
    // between left open; a fresh list is empty and carries no properties.
    const auto last = tree.getChild (tree.getNumChildren() - 1);
    EXPECT_TRUE (last.hasType (ClientListProperties::ID));
    EXPECT_EQ (last.getNumChildren(), 0);
    EXPECT_EQ (last.getNumProperties(), 0);

    ASSERT_TRUE (tree.hasProperty (ServerRuntimeProperties::CurrentlyNeededInputDevicesId));
    // The needed-devices key starts as an empty string rather than being absent.
    EXPECT_EQ (tree[ServerRuntimeProperties::CurrentlyNeededInputDevicesId].toString(), juce::String());
    EXPECT_TRUE (tree.hasProperty (RuntimeProperties::QuitAppId));
}

TEST_F (ServerRuntimeTrees, ClientAddedAndRemovedFireOnlyForClientTreesInTheClientList)
{
    auto client = makeClientTree();
    clientList().appendChild (client, nullptr);
    ASSERT_EQ (added.size(), 1);
    EXPECT_EQ (added[0], client);

    clientList().removeChild (client, nullptr);
    ASSERT_EQ (removed.size(), 1);
    EXPECT_EQ (removed[0], client);

    // Another type in the list, or a client tree elsewhere in the runtime tree: nothing.
    clientList().appendChild (juce::ValueTree ("SomethingElse"), nullptr);
    auto elsewhere = makeClientTree();
    runtime.state.appendChild (elsewhere, nullptr);
    runtime.state.removeChild (elsewhere, nullptr);

    EXPECT_EQ (added.size(), 1);
    EXPECT_EQ (removed.size(), 1);
}

TEST_F (ServerRuntimeTrees, ActiveInputDevicesOfAListedClientReachTheCallbackSplitAtSemicolons)
{
    auto client = makeClientTree();
    clientList().appendChild (client, nullptr);

    // The value is split at each single semicolon with empty pieces kept, so the doubled one
    // yields an empty middle entry.
    client.setProperty (ConnectionProperties::ActiveInputDevicesId, "in-1;;in-2", nullptr);
    ASSERT_EQ (activeChanges.size(), 1);
    EXPECT_EQ (activeChanges[0], client);
    EXPECT_EQ (lastActiveDevices, juce::StringArray ({ "in-1", "", "in-2" }));

    // A key other than ActiveInputDevices on the same client fires no active-devices callback.
    client.setProperty (ConnectionProperties::ProductNameId, "Partiscope", nullptr);
    EXPECT_EQ (activeChanges.size(), 1);
}

TEST_F (ServerRuntimeTrees, RuntimeKeysReachTheirCallbacks)
{
    juce::Array<juce::StringArray> needed;
    juce::Array<float> progress;
    callbacks.onCurrentlyNeededInputDevicesChanged = [&] (const juce::StringArray& names)
    { needed.add (names); };
    callbacks.onPortUpdateProgressChanged = [&] (float p)
    { progress.add (p); };

    runtime.state.setProperty (ServerRuntimeProperties::CurrentlyNeededInputDevicesId, "Keys;Pads", nullptr);
    runtime.state.setProperty (ServerRuntimeProperties::PortUpdateProgressId, 0.5, nullptr);
    // Setting the empty string still fires, with an empty list rather than a list of one empty
    // entry, as needed[1] shows.
    runtime.state.setProperty (ServerRuntimeProperties::CurrentlyNeededInputDevicesId, "", nullptr);

    ASSERT_EQ (needed.size(), 2);
    EXPECT_EQ (needed[0], juce::StringArray ({ "Keys", "Pads" }));
    EXPECT_TRUE (needed[1].isEmpty());
    ASSERT_EQ (progress.size(), 1);
    EXPECT_FLOAT_EQ (progress[0], 0.5f);
}

TEST_F (ServerRuntimeTrees, UpdateClientsWritesIdentityDeviceListAndUuidIntoEveryClient)
{
    // The app info and a device list child are filled in first; updateClients must then copy what
    // they hold into every listed client.
    auto appInfo = runtime.state.getChildWithName (AppInfoProperties::ID);
    appInfo.setProperty (AppInfoProperties::AppIdentifierId, 300, nullptr);
    appInfo.setProperty ("AppUuid", "{8E4D1A3C-0F5B-4A1E-9C7D-2B6A3E5F7A9B}", nullptr);

    juce::ValueTree deviceList ("MidiInputDeviceListProperties");
    juce::ValueTree device ("MidiDeviceProperties");
    device.setProperty ("Name", "Test Keys", nullptr);
    deviceList.appendChild (device, nullptr);
    runtime.state.appendChild (deviceList, nullptr);

    auto first = makeClientTree();
    auto second = makeClientTree();
    clientList().appendChild (first, nullptr);
    clientList().appendChild (second, nullptr);

    runtime.updateClients();

    for (const auto& client : { first, second })
    {
        EXPECT_EQ ((int) client[ConnectionProperties::ServerIdentifierId], 44);
        // The expected uuid is the stored AppUuid lowercased, with the braces and hyphens dropped.
        EXPECT_EQ (client[ConnectionProperties::ServerUuidId].toString(), "8e4d1a3c0f5b4a1e9c7d2b6a3e5f7a9b");
        const auto devices = client[ConnectionProperties::AvailableInputDevicesId].toString();
        // Checks only that the serialised device list names its root and the device; its exact
        // format is left open.
        EXPECT_TRUE (devices.contains ("AvailableDevices") && devices.contains ("Test Keys")) << devices;
    }
}

TEST_F (ServerRuntimeTrees, RefreshingTwiceWithoutAChangeSendsNothingTheSecondTime)
{
    auto client = makeClientTree();
    clientList().appendChild (client, nullptr);
    runtime.updateClients();

    // Attached after the first refresh, so only changes made by the second one are recorded.
    ChangeRecorder recorder (client);
    runtime.updateClients();

    EXPECT_TRUE (recorder.keys.isEmpty()) << recorder.keys.joinIntoString (",");
}

TEST_F (ServerRuntimeTrees, UpdateClientsWithoutAClientListDoesNothing)
{
    // Built with false, the runtime has no client list; updateClients must cope with that, and the
    // list handle stays invalid.
    ServerRuntimeProperties bare (false);
    bare.updateClients();
    EXPECT_FALSE (bare.getConnectedClients().state.isValid());
}
