/*
 * Tests MidiMergerProperties, the merger's settings tree holding the list of chosen identifiers
 * and the port switch, and MidiMergerCallbacks, which listens to such a tree. The tests cover the
 * defaults and their order, how the stored list is read back, that only a real change is announced
 * to other listeners (never to the writer itself), and that callbacks respond only to their own
 * tree's keys.
 */
#include "MidiMergerCallbacks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The temporary properties object goes out of scope, but its child tree stays attached to app and
// is returned with it.
juce::ValueTree appTreeWithMerger()
{
    juce::ValueTree app ("AppProperties");
    MidiMergerProperties merger (false);
    merger.init (app, true, false);
    return app;
}
} // namespace

TEST (MidiMergerPropertiesTest, ANewTreeHoldsAnEmptyChoiceThenTheSwitchOn)
{
    MidiMergerProperties props (true);

    // A new tree holds exactly these two keys in this order: an empty array first, then the switch
    // set to on.
    ASSERT_EQ (props.state.getNumProperties(), 2);
    EXPECT_EQ (props.state.getPropertyName (0).toString(), "MergedDeviceIdentifiers");
    EXPECT_EQ (props.state.getPropertyName (1).toString(), "MergerPortActive");
    EXPECT_TRUE (props.state["MergedDeviceIdentifiers"].isArray());
    EXPECT_TRUE ((bool) props.state["MergerPortActive"]);
}

TEST (MidiMergerPropertiesTest, ReadsTheChoiceAsTextAndAnythingElseAsEmpty)
{
    struct Case
    {
        const char* what;
        juce::var stored;
        juce::StringArray expected;
    };

    // Array elements are read as text, so 12 becomes "12". A missing key, or a value that is not
    // an array, reads as an empty list.
    const Case cases[] = {
        { "strings", juce::Array<juce::var> { "a", "b" }, { "a", "b" } },
        { "numbers become text", juce::Array<juce::var> { 12, "x" }, { "12", "x" } },
        { "missing", juce::var(), {} },
        { "not an array", "a;b", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiMergerProperties props (true);
        // The key is removed first so that the "missing" case really lacks it.
        props.state.removeProperty (MidiMergerProperties::MergedDeviceIdentifiersId, nullptr);

        if (! c.stored.isVoid())
            props.state.setProperty (MidiMergerProperties::MergedDeviceIdentifiersId, c.stored, nullptr);

        EXPECT_EQ (props.getMergedDeviceIdentifiers(), c.expected);
    }
}

TEST (MidiMergerPropertiesTest, StoringTellsOtherListenersOnlyOfARealChange)
{
    auto app = appTreeWithMerger();
    MidiMergerProperties writer (false);
    writer.init (app, false, false);
    MidiMergerCallbacks follower (false);
    follower.attachTo (app);

    juce::StringArray heard;
    follower.onMergedDeviceIdentifiersChanged = [&] (const juce::StringArray& ids) { heard.add (ids.joinIntoString (",")); };

    writer.setMergedDeviceIdentifiers ({ "a", "b" });
    // Storing the same list again announces nothing. The reversed order on the next line counts as
    // a change.
    writer.setMergedDeviceIdentifiers ({ "a", "b" });
    writer.setMergedDeviceIdentifiers ({ "b", "a" });

    EXPECT_EQ (heard, juce::StringArray ({ "a,b", "b,a" }));

    heard.clear();
    // The follower writing the list itself hears nothing of its own change.
    follower.setMergedDeviceIdentifiers ({ "c" });
    EXPECT_TRUE (heard.isEmpty()) << "the writing object itself is left out";
}

TEST (MidiMergerPropertiesTest, CallbacksDispatchTheirOwnTreesKeys)
{
    auto app = appTreeWithMerger();
    MidiMergerCallbacks callbacks (false);
    callbacks.attachTo (app);
    auto tree = callbacks.state;

    juce::StringArray heard;
    callbacks.onMergerPortActiveChanged = [&] (bool on) { heard.add ("active:" + juce::String ((int) on)); };
    callbacks.onToggleRetryConnections = [&] { heard.add ("retry"); };

    // Writing false reports off. Removing the key then reports on, because a missing switch reads
    // as on.
    tree.setProperty (MidiMergerProperties::MergerPortActiveId.id, false, nullptr);
    tree.removeProperty (MidiMergerProperties::MergerPortActiveId.id, nullptr);
    tree.setProperty (MidiMergerProperties::ToggleRetryConnectionsId, 1, nullptr);
    // An unrelated key triggers no callback.
    tree.setProperty ("SomethingElse", 1, nullptr);

    // A second tree of the same type elsewhere in app is not the attached tree, so its retry key
    // is not heard.
    juce::ValueTree other (MidiMergerProperties::ID);
    app.appendChild (other, nullptr);
    other.setProperty (MidiMergerProperties::ToggleRetryConnectionsId, 2, nullptr);

    EXPECT_EQ (heard, juce::StringArray ({ "active:0", "active:1", "retry" }))
        << "a missing switch reads as on; another tree's keys are ignored";
}
