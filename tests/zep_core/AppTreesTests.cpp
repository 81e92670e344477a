/*
 * Checks how the app's state trees are laid out when created and how RuntimeCallbacks turns
 * changes in a runtime tree into calls on its members. A recording subclass fills every member
 * with a lambda that appends a line to a log. Each callback test writes to a tree and then
 * compares that log with the expected lines in order. The callbacks are attached in three ways:
 * over an existing tree, over a tree they create themselves, or later through init.
 */
#include "AppProperties.h"
#include "ConnectionProperties.h"
#include "RuntimeCallbacks.h"
#include "TestSupport.h"

#include <vector>

namespace
{
// The text is taken before the type check, but only a string of exactly 32 lowercase hex
// characters passes, so a hyphenated or uppercase form fails.
bool isUuidText (const juce::var& v)
{
    const auto text = v.toString();
    return v.isString() && text.length() == 32 && text.containsOnly ("0123456789abcdef");
}

/** Runtime callbacks with every member filled, writing what was called into a log. */
struct RecordingRuntimeCallbacks : RuntimeCallbacks
{
    explicit RecordingRuntimeCallbacks (const juce::ValueTree& tree)
        : RuntimeCallbacks (tree) { fill(); }
    explicit RecordingRuntimeCallbacks (bool createNew)
        : RuntimeCallbacks (createNew) { fill(); }

    // Logged too, which is why a later attach through init shows "propertiesUpdated" ahead of
    // "redirected".
    void propertiesUpdated() override { log.push_back ("propertiesUpdated"); }

    // Both constructors call this, so no member is left empty. Each lambda captures this and
    // appends to log, so the log keeps the order in which members were called.
    void fill()
    {
        onTreeRedirected = [this]
        { log.push_back ("redirected"); };
        onConnectionAdded = [this] (const ConnectionProperties& c)
        {
            // The tag is read from the wrapper's own tree. A connection without a Tag logs
            // "connectionAdded " with a trailing space, as the descendants test expects.
            log.push_back ("connectionAdded " + c.state["Tag"].toString());
        };
        onConnectionRemoved = [this]
        { log.push_back ("connectionRemoved"); };
        onToggleAppCommand = [this] (int c)
        { log.push_back ("toggle " + juce::String (c)); };
        onAppSuspended = [this]
        { log.push_back ("suspended"); };
        onAppResumed = [this]
        { log.push_back ("resumed"); };
        onOperatingSystem = [this] (int os)
        { log.push_back ("os " + juce::String (os)); };
        onNumAvailablePorts = [this] (int n)
        { log.push_back ("ports " + juce::String (n)); };
        onLogicModeAvailable = [this] (bool b)
        { log.push_back ("logic " + juce::String (b ? "true" : "false")); };
        onQuitApp = [this]
        { log.push_back ("quit"); };
    }

    std::vector<juce::String> log;
};
} // namespace

//==============================================================================
TEST (AppProperties, ANewTreeHoldsOnlyARandomUuid)
{
    // Two separately created trees must get different AppUuid values, not one shared constant.
    const AppProperties first (true), second (true);

    ASSERT_TRUE (first.state.hasType ("AppProperties"));
    EXPECT_EQ (first.state.getNumProperties(), 1);
    EXPECT_EQ (first.state.getNumChildren(), 0);
    EXPECT_TRUE (isUuidText (first.state["AppUuid"])) << first.state["AppUuid"].toString();
    EXPECT_NE (first.state["AppUuid"], second.state["AppUuid"]);

    // A default object and an object given a tree of another type both leave state invalid rather
    // than adopting the tree.
    EXPECT_FALSE (AppProperties().state.isValid());
    EXPECT_FALSE (AppProperties (juce::ValueTree ("RuntimeProperties")).state.isValid());
}

TEST (AppInfoProperties, IdentityIsAByteAndAUuidNewForEveryTree)
{
    const AppInfoProperties info (true);
    ASSERT_TRUE (info.state.hasType ("AppInfoProperties"));
    EXPECT_EQ (info.state.getPropertyName (0), juce::Identifier ("AppIdentifier"));
    EXPECT_EQ (info.state.getPropertyName (1), juce::Identifier ("AppUuid"));
    EXPECT_TRUE (info.state["AppIdentifier"].isInt());
    EXPECT_TRUE (isUuidText (info.state["AppUuid"]));

    // Both bounds start outside 0..255, so any drawn value moves them. With 20000 draws over 256
    // values, missing either end would be extremely unlikely.
    int lowest = 256, highest = -1;
    for (int i = 0; i < 20000; ++i)
    {
        const auto id = AppInfoProperties::makeAppIdentifier();
        lowest = juce::jmin (lowest, id);
        highest = juce::jmax (highest, id);
    }
    EXPECT_EQ (lowest, 0);
    EXPECT_EQ (highest, 255);
}

//==============================================================================
TEST (RuntimeProperties, ANewTreeHoldsTheIdentityChildAndTheDefaultsInOrder)
{
    const RuntimeProperties runtime (true);
    const auto& tree = runtime.state;
    ASSERT_TRUE (tree.hasType ("RuntimeProperties"));

    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_TRUE (tree.getChild (0).hasType ("AppInfoProperties"));

    struct Expected
    {
        const char* name;
        juce::var value;
    };

    // Properties are compared by index, so this order is part of the check. equalsWithSameType
    // makes the int64 zero differ from the int zero.
    const Expected expected[] = {
        { "ProductManualData", juce::int64 (0) },
        { "ProductManualDataSize", 0 },
        { "ProductManualFileLocation", juce::String() },
        { "QuitApp", true },
    };

    ASSERT_EQ (tree.getNumProperties(), (int) std::size (expected));
    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (tree.getPropertyName (i), juce::Identifier (expected[i].name));
        EXPECT_TRUE (tree[expected[i].name].equalsWithSameType (expected[i].value));
    }

    const auto info = runtime.getQuorvaneAppInfo();
    EXPECT_EQ (info.state, tree.getChild (0));
    // A runtime tree with no identity child yields an invalid info wrapper instead of an empty
    // one.
    EXPECT_FALSE (RuntimeProperties (juce::ValueTree ("RuntimeProperties")).getQuorvaneAppInfo().state.isValid());
}

//==============================================================================
TEST (RuntimeCallbacks, CallsTheMemberOfTheChangedKey)
{
    struct Case
    {
        const char* name;
        const juce::Identifier& key;
        juce::var before;
        juce::var written;
        std::vector<juce::String> expected;
    };

    // Edge cases are listed here. Command 0 calls nothing. Quit fires whatever value is written.
    // Ports fire even for 0. A product-manual key has no member at all.
    const Case cases[] = {
        { "command 5", RuntimeProperties::ToggleAppCommandId, 3, 5, { "toggle 5" } },
        { "command 0 calls nothing", RuntimeProperties::ToggleAppCommandId, 3, 0, {} },
        { "suspended", RuntimeProperties::AppSuspendedFlag, false, true, { "suspended" } },
        { "resumed", RuntimeProperties::AppResumedFlag, false, true, { "resumed" } },
        { "quit, whatever the value", RuntimeProperties::QuitAppId, true, false, { "quit" } },
        { "ports, also 0", RuntimeProperties::NumAvailablePortsId, 4, 0, { "ports 0" } },
        { "logic mode", RuntimeProperties::LogicModeAvailableId, false, true, { "logic true" } },
        { "operating system", RuntimeProperties::PartiscopeOperatingSystemId, 0, 2, { "os 2" } },
        { "product manual key has no member", RuntimeProperties::ProductManualDataSizeId, 0, 9, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("RuntimeProperties");
        // The starting value is written before the callbacks exist, so only the write below can
        // reach the log.
        tree.setProperty (c.key, c.before, nullptr);
        RecordingRuntimeCallbacks callbacks (tree);

        tree.setProperty (c.key, c.written, nullptr);
        EXPECT_EQ (callbacks.log, c.expected);
    }
}

TEST (RuntimeCallbacks, IgnoresDescendantsUnsetMembersAndTreesOfAnotherType)
{
    RuntimeProperties runtime (true);
    RecordingRuntimeCallbacks callbacks (runtime.state);

    auto info = runtime.state.getChild (0);
    // A runtime key set on the identity child is still not reported, because only the runtime
    // tree's own properties count.
    info.setProperty (RuntimeProperties::QuitAppId, false, nullptr);
    EXPECT_TRUE (callbacks.log.empty()) << "a descendant's change is not the runtime tree's";

    // A bare object with no members set listens to the same tree. Its presence must neither fail
    // nor stop the recording object from logging.
    RuntimeCallbacks bare (runtime.state);
    runtime.state.setProperty (RuntimeProperties::QuitAppId, false, nullptr);
    runtime.state.appendChild (juce::ValueTree ("PartiDevice"), nullptr);
    EXPECT_EQ (callbacks.log, (std::vector<juce::String>{ "quit", "connectionAdded " }));

    juce::ValueTree other ("AppProperties");
    // Wrapping an AppProperties tree leaves state invalid, so a later write to that tree reaches
    // no member.
    RecordingRuntimeCallbacks wrongType (other);
    EXPECT_FALSE (wrongType.state.isValid());
    other.setProperty (RuntimeProperties::QuitAppId, true, nullptr);
    EXPECT_TRUE (wrongType.log.empty());
}

TEST (RuntimeCallbacks, ReportsConnectionChildrenOfTheRuntimeTreeOnly)
{
    RuntimeProperties runtime (true);
    RecordingRuntimeCallbacks callbacks (runtime.state);

    runtime.state.appendChild (juce::ValueTree ("PartiDevice").setProperty ("Tag", "first", nullptr), nullptr);
    runtime.state.appendChild (juce::ValueTree ("PartiDevice").setProperty ("Tag", "second", nullptr), nullptr);
    // A child of another type produces no connection call.
    runtime.state.appendChild (juce::ValueTree ("SomethingElse"), nullptr);

    auto clientList = juce::ValueTree ("ClientListProperties");
    runtime.state.appendChild (clientList, nullptr);
    // Cleared after setup, which had logged the "first" and "second" connections.
    callbacks.log.clear();
    clientList.appendChild (juce::ValueTree ("PartiDevice"), nullptr);
    EXPECT_TRUE (callbacks.log.empty()) << "a client tree under the client list is not a direct child";

    // getChildWithName returns the first matching child, which is the "first" connection. Its
    // removal logs a bare "connectionRemoved".
    runtime.state.removeChild (runtime.state.getChildWithName ("PartiDevice"), nullptr);
    EXPECT_EQ (callbacks.log, std::vector<juce::String>{ "connectionRemoved" });

    callbacks.log.clear();
    runtime.state.appendChild (juce::ValueTree ("PartiDevice").setProperty ("Tag", "third", nullptr), nullptr);
    // After the removal, "second" is the first connection child. The wrapper passed to
    // onConnectionAdded is built over it, not over the newly appended "third".
    EXPECT_EQ (callbacks.log, std::vector<juce::String>{ "connectionAdded second" })
        << "the wrapper is built over the runtime tree's first connection child";
}

TEST (RuntimeCallbacks, BuiltWithoutATreeLearnsOfItsTreeThroughARedirect)
{
    RecordingRuntimeCallbacks callbacks (false);
    EXPECT_FALSE (callbacks.state.isValid());

    RuntimeProperties runtime (true);
    // The log shows that attaching calls propertiesUpdated first and then onTreeRedirected. After
    // that, writes to the new tree reach the members.
    callbacks.init (runtime.state, false, false);

    EXPECT_EQ (callbacks.log, (std::vector<juce::String>{ "propertiesUpdated", "redirected" }));
    EXPECT_EQ (callbacks.state, runtime.state);

    callbacks.log.clear();
    runtime.state.setProperty (RuntimeProperties::NumAvailablePortsId, 16, nullptr);
    EXPECT_EQ (callbacks.log, std::vector<juce::String>{ "ports 16" });
}

TEST (RuntimeCallbacks, OneObjectWithTwoRuntimeSchemasHoldsOneWrapper)
{
    // Deriving virtually lets Both, as the most-derived class, construct the single
    // RuntimeProperties itself with a new tree. The cast comparison then checks that both bases
    // see that one state.
    struct OtherRuntimeSchema : virtual RuntimeProperties
    {
    };

    struct Both : OtherRuntimeSchema, RecordingRuntimeCallbacks
    {
        Both()
            : RuntimeProperties (true), RecordingRuntimeCallbacks (false) {}
    };

    Both both;
    ASSERT_TRUE (both.state.isValid());
    EXPECT_EQ (static_cast<OtherRuntimeSchema&> (both).state, static_cast<RuntimeCallbacks&> (both).state);

    both.state.setProperty (RuntimeProperties::AppResumedFlag, true, nullptr);
    EXPECT_EQ (both.log, std::vector<juce::String>{ "resumed" });
}

TEST (RuntimeCallbacks, BuiltWithANewTreeListensToItButNotToItsOwnSchemaWrites)
{
    RecordingRuntimeCallbacks callbacks (true);
    ASSERT_TRUE (callbacks.state.hasType ("RuntimeProperties"));
    EXPECT_TRUE (callbacks.getQuorvaneAppInfo().state.isValid());
    EXPECT_TRUE (callbacks.state[RuntimeProperties::QuitAppId].equalsWithSameType (true));
    EXPECT_TRUE (callbacks.log.empty()) << "the defaults of a new tree reach no member";

    // This write goes through the object's own setValue and calls none of its members, as the
    // message below states.
    callbacks.setValue (false, RuntimeProperties::QuitAppId, false);
    EXPECT_TRUE (callbacks.log.empty()) << "a write that leaves the writer out skips its own members";

    auto tree = callbacks.state;
    // The same key written through another handle to the same tree does reach the member.
    tree.setProperty (RuntimeProperties::QuitAppId, true, nullptr);
    EXPECT_EQ (callbacks.log, std::vector<juce::String>{ "quit" });
}
