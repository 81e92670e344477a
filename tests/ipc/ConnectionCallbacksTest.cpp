/*
 * Google tests for ConnectionProperties, a wrapper around a shared juce::ValueTree of connection
 * state, and for ConnectionCallbacks, which listens to that tree and turns each property change
 * into a typed callback. The tests cover the default tree, parsing of addressed messages, list
 * splitting and UUID reads. They also check that each key reaches its callback with the converted
 * value, routing by addressee, late attachment to a tree, and which keys only the hub writes. Most
 * dispatch happens at once inside setProperty, but some writes are posted and arrive only while
 * quorvanetest::runMessageLoopUntil pumps the message loop.
 */
#include "ConnectionCallbacks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using P = ConnectionProperties;

TEST (ConnectionProperties, AFreshTreeHoldsTheDefaultsAndPostsUsedPorts)
{
    P props (true);
    ConnectionCallbacks listener (props.state);
    int usedPortsCalls = 0; // the posted write reports the key even when it was 0 before
    listener.usedPortsChanged = [&] (Quorvane::PortSelection s)
    {
        ++usedPortsCalls;
        EXPECT_EQ ((juce::uint64) s, 0u);
    };

    auto& tree = props.state;
    ASSERT_TRUE (tree.hasType ("PartiDevice"));
    // The count equals the five keys checked next, so adding any other default property breaks
    // this line.
    EXPECT_EQ (tree.getNumProperties(), 5);
    EXPECT_EQ (tree["DeviceType"], juce::var ("/"));
    EXPECT_EQ (tree["TcpPort"], juce::var (0));
    EXPECT_EQ (tree["ConnectionEstablished"], juce::var (false));
    EXPECT_EQ (tree["AvailableInputDevicesId"], juce::var (juce::String()));
    EXPECT_EQ (tree["ActiveInputDevices"], juce::var (juce::String()));
    // UsedPorts is not written during construction, which is why the listener can still see its
    // later posted write.
    EXPECT_FALSE (tree.hasProperty ("UsedPorts"));

    // Pumps the message loop until the posted UsedPorts write has reached the listener, failing if
    // that does not happen within the limit.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&] { return usedPortsCalls > 0; }, 1000));
    // The port selection is stored as a 64-bit integer rather than a plain int.
    EXPECT_TRUE (tree["UsedPorts"].isInt64());
}

// parseMessage splits only at the first ";;;". The part before it becomes the addressee and the
// rest becomes the text, so "a;;;b" keeps its inner separator. A message with no separator is all
// addressee with empty text, and an empty prefix gives a null Uuid.
TEST (ConnectionProperties, ParsesMessagesAtTheFirstSeparator)
{
    // A default-constructed juce::Uuid is a freshly generated random id, so it is not null.
    const juce::Uuid id;

    struct Case
    {
        juce::String message;
        juce::Uuid addressee;
        juce::String text;
    };

    const Case cases[] = {
        { id.toString() + ";;;hello", id, "hello" },
        { id.toString() + ";;;a;;;b", id, "a;;;b" },
        { id.toString(), id, {} },
        { ";;;text", juce::Uuid::null(), "text" },
    };

    for (auto& c : cases)
    {
        // Tags each failure with the message being parsed, since all cases share one loop.
        SCOPED_TRACE (c.message);
        const auto parsed = P::parseMessage (c.message);
        EXPECT_EQ (parsed.addressee, c.addressee);
        EXPECT_EQ (parsed.text, c.text);
    }
}

TEST (ConnectionProperties, SplitsTheActiveInputDevicesKeepingEmptyEntries)
{
    P props (true);
    // Entries are split on ";" and empty ones are kept, so "in-a;;in-b" gives three entries with
    // "" in the middle.
    props.state.setProperty (P::ActiveInputDevicesId, "in-a;;in-b", nullptr);
    EXPECT_EQ (props.getActiveInputDeviceIdentifiers(), juce::StringArray ({ "in-a", "", "in-b" }));

    props.state.setProperty (P::ActiveInputDevicesId, "", nullptr);
    // An empty string gives an empty array, not an array with one empty entry.
    EXPECT_TRUE (props.getActiveInputDeviceIdentifiers().isEmpty());
}

TEST (ConnectionProperties, MissingUuidsReadAsNull)
{
    P props (true);
    // A missing UUID property reads as the null Uuid rather than failing.
    EXPECT_TRUE (props.getLocalUuid().isNull());
    EXPECT_TRUE (props.getRemoteUuid().isNull());

    const juce::Uuid id;
    props.state.setProperty (P::DeviceUuidId, id.toString(), nullptr);
    EXPECT_EQ (props.getDeviceUuid(), id);
}

TEST (ConnectionProperties, ACopySharesTheTreeWithoutListening)
{
    P props (true);
    P copy (props);
    // ValueTree equality compares the shared underlying object, so both wrappers see the same
    // data.
    EXPECT_EQ (copy.state, props.state);
    EXPECT_FALSE (copy.listening);
}

//==============================================================================
namespace
{
// Fixture whose calls array records every callback as text in firing order, so a test can check
// both content and sequence in one comparison.
struct CallbacksTest : public ::testing::Test
{
    ConnectionCallbacks callbacks { true };
    juce::ValueTree& tree = callbacks.state;
    juce::StringArray calls;

    // Writes without an undo manager; the callbacks fire synchronously inside this call, so calls
    // is complete as soon as set returns.
    void set (const juce::Identifier& key, const juce::var& value) { tree.setProperty (key, value, nullptr); }
};
} // namespace

TEST_F (CallbacksTest, IdentifierKeysCallThePrimaryAndThenTheTwinWithTheLowByte)
{
    callbacks.deviceIdentifierChanged = [&] (juce::uint8 v) { calls.add ("device " + juce::String (v)); };
    callbacks.remoteIdentifierChanged = [&] (juce::uint8 v) { calls.add ("remote " + juce::String (v)); };
    callbacks.localIdentifierChanged = [&] (juce::uint8 v) { calls.add ("local " + juce::String (v)); };

    // 300 does not fit in juce::uint8 and arrives as its low byte, 300 - 256 = 44. The primary
    // device callback fires first and then the remote one.
    set (P::DeviceIdentifierId, 300);
    set (P::ServerIdentifierId, 7);

    EXPECT_EQ (calls, juce::StringArray ({ "device 44", "remote 44", "local 7" }));
}

TEST_F (CallbacksTest, EveryKeyReachesItsFunctionWithTheConvertedValue)
{
    const juce::Uuid server, device;

    callbacks.deviceTypeChanged = [&] (juce::uint8 v) { calls.add ("type " + juce::String (v)); };
    callbacks.tcpPortChanged = [&] (int v) { calls.add ("tcp " + juce::String (v)); };
    callbacks.connectionEstablishedChanged = [&] (bool v) { calls.add ("established " + juce::String ((int) v)); };
    callbacks.serverUuidChanged = [&] (juce::Uuid v) { calls.add ("server " + juce::String ((int) (v == server))); };
    callbacks.localUuidChanged = [&] (juce::Uuid v) { calls.add ("localUuid " + juce::String ((int) (v == server))); };
    callbacks.remoteUuidChanged = [&] (juce::Uuid v) { calls.add ("remoteUuid " + juce::String ((int) (v == device))); };
    callbacks.activeInputDevicesChanged = [&] (juce::StringArray v) { calls.add ("inputs " + v.joinIntoString ("|")); };
    callbacks.availableInputDevicesChanged = [&] (juce::String v) { calls.add ("available " + v); };
    callbacks.outputConnectionPortChanged = [&] (juce::String v) { calls.add ("out " + v); };
    callbacks.inputConnectionPortChanged = [&] (juce::String v) { calls.add ("in " + v); };
    callbacks.usedPortsChanged = [&] (Quorvane::PortSelection v) { calls.add ("used " + juce::String (v.toInt64())); };
    callbacks.freePortsChanged = [&] (Quorvane::PortSelection v) { calls.add ("free " + juce::String (v.toInt64())); };
    callbacks.wantedPortsChanged = [&] (Quorvane::PortSelection v) { calls.add ("wanted " + juce::String (v.toInt64())); };
    callbacks.assignedPortsChanged = [&] (Quorvane::PortSelection v) { calls.add ("assigned " + juce::String (v.toInt64())); };
    callbacks.availablePortsRequested = [&] { calls.add ("request"); };
    callbacks.productNameChanged = [&] (juce::String v) { calls.add ("product " + v); };
    callbacks.portAssignmentDoneReceived = [&] { calls.add ("done"); };
    callbacks.portSetupRunningChanged = [&] (bool v) { calls.add ("setup " + juce::String ((int) v)); };
    callbacks.portAssignmentInfoChanged = [&] (Quorvane::PortAssignmentInfo v) { calls.add ("owners " + juce::String (v.productNames.size())); };
    callbacks.numExistingPortsChanged = [&] (int v) { calls.add ("existing " + juce::String (v)); };

    // 258 reaches deviceTypeChanged as the low byte 2.
    set (P::DeviceTypeId, 258);
    set (P::TcpPortId, 27563);
    set (P::ConnectionEstablishedId, true);
    // One server UUID write fires both serverUuidChanged and localUuidChanged, the only key here
    // that produces two calls.
    set (P::ServerUuidId, server.toString());
    // The device UUID reaches remoteUuidChanged.
    set (P::DeviceUuidId, device.toString());
    set (P::ActiveInputDevicesId, "a;b");
    set (P::AvailableInputDevicesId, "<xml/>");
    set (P::OutputConnectionNameId, "o");
    set (P::InputConnectionNameId, "i");
    // 0x100000000 comes back as 4294967296, which shows that bits above 32 survive the conversion
    // to PortSelection.
    set (P::UsedPortsId, (juce::int64) 0x100000000LL);
    set (P::FreePortsId, (juce::int64) 6);
    set (P::WantedPortsId, (juce::int64) 3);
    set (P::AssigendPortsId, (juce::int64) 12);
    // This key and PortAssignmentDoneId fire callbacks that take no argument.
    set (P::RequestAvailablePortsId, 1);
    set (P::ProductNameId, "Partiscope");
    set (P::PortAssignmentDoneId, 1);
    set (P::PortSetupRunningId, true);
    // ";Partiscope;" splits into three product names, "", "Partiscope" and "", so the count is 3.
    set (P::PortAssignmentInfoId, ";Partiscope;");
    set (P::NumExistingPortsId, 16);

    EXPECT_EQ (calls, juce::StringArray ({ "type 2", "tcp 27563", "established 1", "server 1", "localUuid 1",
                                           "remoteUuid 1", "inputs a|b", "available <xml/>", "out o", "in i",
                                           "used 4294967296", "free 6", "wanted 3", "assigned 12", "request",
                                           "product Partiscope", "done", "setup 1", "owners 3", "existing 16" }));
}

TEST_F (CallbacksTest, MessagesReachTheHubOnlyWhenAddressedToIt)
{
    const juce::Uuid server, other;
    // The server UUID is stored first so that messages can be checked against it as their
    // addressee.
    set (P::ServerUuidId, server.toString());

    callbacks.freePortsRequested = [&] { calls.add ("free ports"); };
    callbacks.textMessageReceived = [&] (juce::String text) { calls.add ("text " + text); };

    struct Case
    {
        const char* name;
        juce::String message;
        juce::StringArray expected;
    };

    const Case cases[] = {
        { "GetFreePorts to the hub", server.toString() + ";;;GetFreePorts", { "free ports" } },
        { "the same word in lower case is a text", server.toString() + ";;;getfreeports", { "text getfreeports" } },
        { "another addressee", other.toString() + ";;;hello", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared for each case so that expected lists only what that one message caused.
        calls.clear();
        set (P::MessageId, c.message);
        EXPECT_EQ (calls, c.expected);
    }
}

TEST_F (CallbacksTest, ChangesInAChildTreeCallNothing)
{
    callbacks.tcpPortChanged = [&] (int) { calls.add ("tcp"); };

    // JUCE also reports property changes in child trees to the parent's listeners, so this checks
    // that ConnectionCallbacks reacts only to its own tree.
    juce::ValueTree child ("Child");
    tree.appendChild (child, nullptr);
    child.setProperty (P::TcpPortId, 5, nullptr);

    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (CallbacksTest, ATreeGivenLaterIsHeardAndReported)
{
    ConnectionCallbacks late (false);
    int redirected = 0, tcp = 0;
    late.treeRedirected = [&] { ++redirected; };
    late.tcpPortChanged = [&] (int v) { tcp = v; };

    // Attaching to an existing tree fires treeRedirected once, at once; later writes to the shared
    // tree then reach the late listener.
    late.init (tree, false, false);
    EXPECT_EQ (redirected, 1);

    set (P::TcpPortId, 1234);
    EXPECT_EQ (tcp, 1234);
}

TEST_F (CallbacksTest, PortSetupRunningIsReportedEvenWhenUnchanged)
{
    int reports = 0;
    callbacks.portSetupRunningChanged = [&] (bool) { ++reports; };
    set (P::PortSetupRunningId, true);
    // The counter is reset so that only the report caused by setPortSetupRunning is counted.
    reports = 0;

    callbacks.setPortSetupRunning (true);
    // Nothing is reported during the call itself. The value is unchanged, which in JUCE alone
    // would notify no listener, yet one report arrives once the message loop runs.
    EXPECT_EQ (reports, 0);
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&] { return reports == 1; }, 1000));
}

TEST (ConnectionProperties, KeysOnlyTheHubWrites)
{
    // Ten keys that isWrittenOnlyByHub must accept. The nine below are written by devices as well
    // and must be rejected.
    for (auto& key : { P::ServerIdentifierId, P::ServerUuidId, P::AvailableInputDevicesId, P::AssigendPortsId,
                       P::FreePortsId, P::PortAssignmentInfoId, P::NumExistingPortsId, P::PortSetupRunningId,
                       P::ConnectionEstablishedId, P::TcpPortId })
        EXPECT_TRUE (P::isWrittenOnlyByHub (key)) << key.toString();

    for (auto& key : { P::DeviceTypeId, P::DeviceIdentifierId, P::ProductNameId, P::WantedPortsId, P::UsedPortsId,
                       P::MessageId, P::RequestAvailablePortsId, P::PortAssignmentDoneId, P::DeviceUuidId })
        EXPECT_FALSE (P::isWrittenOnlyByHub (key)) << key.toString();
}
