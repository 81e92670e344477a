/*
 * Checks the persistent and runtime UI property trees. The tests cover where init puts its child
 * under a parent, which defaults it writes and in what order, how values read back, and which
 * changes the callback wrappers report. A ChangeRecorder on the parent shows that a new child
 * arrives already filled, since no property-change events are heard. The UiPersistentCallbacks
 * fixture runs init once and keeps the child, so that tests can write into it and see which
 * callbacks fire. The Partiscope tests pin all fourteen defaults with their types and order.
 */
#include "PartiscopeUiPersistentProperties.h"
#include "UiPersistentCallbacks.h"
#include "UiRuntimeCallbacks.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>

using Zepsonic::WindowPlacement;
using Zepsonic::Properties::UiPersistentCallbacks;
using Zepsonic::Properties::UiPersistentProperties;
using Zepsonic::Properties::UiRuntimeCallbacks;
using Zepsonic::Properties::UiRuntimeProperties;

namespace
{
/** Records every change that reaches a tree or its descendants. */
struct ChangeRecorder : public juce::ValueTree::Listener
{
    // Listens from construction until destruction, so the recorder must not outlive the scope it
    // watches.
    explicit ChangeRecorder (juce::ValueTree treeToWatch)
        : tree (treeToWatch) { tree.addListener (this); }
    ~ChangeRecorder() override { tree.removeListener (this); }

    // A listener on a parent also hears changes inside its descendants, so writes into a child
    // after attachment would show up here.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& key) override { properties.add (key.toString()); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override { children.add (child.getType().toString()); }

    juce::ValueTree tree;
    juce::StringArray properties, children;
};

// Names come back in stored order, so comparing them checks order as well as membership.
juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());

    return names;
}
} // namespace

TEST (UiPersistentProperties, NewTreeHoldsTheDefaultWindowCentredOnTheDisplayAndZoomOne)
{
    juce::ValueTree parent ("AppProperties");
    ChangeRecorder recorder (parent);

    UiPersistentProperties properties (600, 400);
    // init creates the child under the parent, as the checks below show.
    properties.init (parent, true, false);

    auto child = parent.getChildWithName ("UiPersistentProperties");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ (propertyNames (child), juce::StringArray ({ "windowPosition", "Zoom" }));

    // The expected value comes from the same centring rule on the primary display's total area,
    // and is compared in its text form.
    const auto expected = WindowPlacement::centredInOrAtOrigin (WindowPlacement::getPrimaryDisplayTotalArea(), 600, 400);
    EXPECT_EQ (child["windowPosition"].toString(), expected.toString());
    // Zoom must be stored as a double, not as an int 1.
    EXPECT_TRUE (child["Zoom"].isDouble());
    EXPECT_EQ ((double) child["Zoom"], 1.0);

    EXPECT_EQ (recorder.children, juce::StringArray ({ "UiPersistentProperties" }));
    EXPECT_TRUE (recorder.properties.isEmpty()) << "defaults are in place before the child is attached";
}

TEST (UiPersistentProperties, CreateNewMakesAFreeStandingTreeWithItsDefaults)
{
    // The bool overload must make a new tree; if true were taken as a width, it would give a
    // window one pixel wide instead.
    UiPersistentProperties created (true);
    ASSERT_TRUE (created.state.isValid()) << "true asks for a new tree, not for a window one pixel wide";
    EXPECT_EQ (created.state.getType().toString(), "UiPersistentProperties");
    EXPECT_EQ (propertyNames (created.state), juce::StringArray ({ "windowPosition", "Zoom" }));
    EXPECT_EQ (created.defaultWidth, 0);

    // With false, no tree is made, and state stays invalid.
    UiPersistentProperties empty (false);
    EXPECT_FALSE (empty.state.isValid());
}

TEST (UiPersistentProperties, ZoomReadsWithoutRepairing)
{
    juce::ValueTree tree ("UiPersistentProperties");
    UiPersistentProperties properties (tree);

    // A missing Zoom reads as 0 and is not written back, so a read never adds a property.
    EXPECT_EQ (properties.getZoom(), 0.0f);
    EXPECT_EQ (tree.getNumProperties(), 0) << "a missing zoom is not written";

    tree.setProperty ("Zoom", 1.25, nullptr);
    EXPECT_EQ (properties.getZoom(), 1.25f);
}

TEST (UiPersistentProperties, WindowPositionRoundTripsThroughItsTextForm)
{
    juce::ValueTree tree ("UiPersistentProperties");
    UiPersistentProperties properties (tree);

    // A missing position reads as an empty rectangle.
    EXPECT_EQ (properties.getWindowPosition(), juce::Rectangle<int>()) << "missing reads as empty";

    // Stored as the rectangle's text form "x y width height", and a negative x survives the round
    // trip.
    properties.setWindowPosition ({ -10, 20, 300, 200 }, true);
    EXPECT_EQ (tree["windowPosition"].toString(), "-10 20 300 200");
    EXPECT_EQ (properties.getWindowPosition(), juce::Rectangle<int> (-10, 20, 300, 200));
}

struct UiPersistentCallbacksTest : public ::testing::Test
{
    UiPersistentCallbacksTest()
    {
        // The callbacks are set before init, so the redirect that init causes is counted.
        callbacks.onWindowPosition = [this] (const juce::Rectangle<int>& r)
        { positions.add (r); };
        callbacks.onZoom = [this] (float z)
        { zooms.add (z); };
        callbacks.onTreeRedirected = [this]
        { ++redirects; };
        callbacks.init (parent, true, false);
        // Taken after init, because init is what creates the child under the parent.
        tree = parent.getChildWithName ("UiPersistentProperties");
    }

    juce::ValueTree parent{ "AppProperties" };
    UiPersistentCallbacks callbacks;
    juce::ValueTree tree;
    juce::Array<juce::Rectangle<int>> positions;
    juce::Array<float> zooms;
    int redirects = 0;
};

TEST_F (UiPersistentCallbacksTest, ReportsWindowPositionAndZoomOfItsOwnTree)
{
    EXPECT_EQ (redirects, 1) << "init pointed the callbacks at the new tree";
    EXPECT_TRUE (positions.isEmpty()) << "defaults of a new tree are not reported";

    // Of these three writes, only the two known keys are reported; "Unrelated" produces no
    // callback.
    tree.setProperty ("windowPosition", "10 20 300 200", nullptr);
    tree.setProperty ("Zoom", 1.5, nullptr);
    tree.setProperty ("Unrelated", 3, nullptr);

    // The stored text "10 20 300 200" is parsed back into a rectangle, and Zoom reaches the
    // callback as a float.
    EXPECT_EQ (positions, juce::Array<juce::Rectangle<int>>{ juce::Rectangle<int> (10, 20, 300, 200) });
    EXPECT_EQ (zooms, juce::Array<float> ({ 1.5f }));
}

TEST_F (UiPersistentCallbacksTest, IgnoresChangesOfOtherTrees)
{
    // A nested child of the same type and a Zoom on the parent are both ignored; only the
    // callbacks' own tree counts.
    juce::ValueTree nested ("UiPersistentProperties");
    tree.appendChild (nested, nullptr);
    nested.setProperty ("windowPosition", "1 2 3 4", nullptr);
    parent.setProperty ("Zoom", 2.0, nullptr);

    EXPECT_TRUE (positions.isEmpty());
    EXPECT_TRUE (zooms.isEmpty());
}

TEST_F (UiPersistentCallbacksTest, OwnWritesCanLeaveItselfOut)
{
    // A copy watches the same tree, so it can hear writes made through the original.
    UiPersistentCallbacks second (callbacks);
    juce::Array<juce::Rectangle<int>> secondPositions;
    second.onWindowPosition = [&] (const juce::Rectangle<int>& r)
    { secondPositions.add (r); };

    // Passing false leaves the writer out of its own notification while other watchers are still
    // told.
    callbacks.setWindowPosition ({ 5, 6, 70, 80 }, false);

    EXPECT_TRUE (positions.isEmpty()) << "the writer is left out";
    EXPECT_EQ (secondPositions, juce::Array<juce::Rectangle<int>>{ juce::Rectangle<int> (5, 6, 70, 80) }) << "a copy on the same tree hears it";
}

TEST (UiPersistentCallbacks, AdoptsAnExistingChildWithoutWritingDefaults)
{
    juce::ValueTree parent ("AppProperties");
    juce::ValueTree existing ("UiPersistentProperties");
    existing.setProperty ("windowPosition", "7 8 900 500", nullptr);
    parent.appendChild (existing, nullptr);

    UiPersistentCallbacks callbacks;
    // An existing child is adopted as it is: no second child, and no defaults added to it.
    callbacks.init (parent, true, false);

    EXPECT_EQ (parent.getNumChildren(), 1);
    EXPECT_EQ (callbacks.state, existing);
    EXPECT_EQ (propertyNames (existing), juce::StringArray ({ "windowPosition" }));
}

TEST (UiRuntimeCallbacks, ReportsActiveWindowChangesOnly)
{
    juce::ValueTree runtime ("RuntimeProperties");
    UiRuntimeCallbacks callbacks;
    juce::Array<bool> reports;
    int redirects = 0;
    callbacks.onIsActiveWindow = [&] (bool active)
    { reports.add (active); };
    callbacks.onTreeRedirected = [&]
    { ++redirects; };

    callbacks.init (runtime, true, false);
    auto tree = runtime.getChildWithName ("UiRuntimeProperties");
    ASSERT_TRUE (tree.isValid());
    // The runtime child gets no default value for IsActiveWindow.
    EXPECT_EQ (tree.getNumProperties(), 0) << "the key has no default";
    EXPECT_EQ (redirects, 1);

    tree.setProperty ("IsActiveWindow", true, nullptr);
    tree.setProperty ("Other", true, nullptr);
    tree.setProperty ("IsActiveWindow", false, nullptr);
    runtime.setProperty ("IsActiveWindow", true, nullptr);

    // Only IsActiveWindow changes on the runtime child are reported; "Other" and the parent's
    // property are ignored.
    EXPECT_EQ (reports, juce::Array<bool> ({ true, false }));
}

TEST (PartiscopeUiPersistentProperties, NewChildHoldsEveryDefaultInOrder)
{
    juce::ValueTree parent ("AppProperties");
    ChangeRecorder recorder (parent);

    Partiscope::UiPersistentProperties properties;
    properties.init (parent, true, false);

    auto child = parent.getChildWithName ("UiPersistentProperties");
    ASSERT_TRUE (child.isValid());

    // The 0 by 0 main window centres to the display's centre point on the total area, while the
    // 800 by 700 settings bounds centre on the user area.
    const auto windowPosition = WindowPlacement::centredInOrAtOrigin (WindowPlacement::getPrimaryDisplayTotalArea(), 0, 0);
    const auto settingsBounds = WindowPlacement::centredInOrAtOrigin (WindowPlacement::getPrimaryDisplayUserArea(), 800, 700);

    struct Expected
    {
        const char* key;
        juce::var value;
    };

    // Listed in the order the defaults must be stored; the loop checks names by index.
    const Expected expected[] = {
        { "windowPosition", windowPosition.toString() },
        { "Zoom", 1.0 },
        { "ShowQuitMessage", true },
        { "SettingsBounds", settingsBounds.toString() },
        { "UIView", 0 },
        { "MatrixSelectionThreshold", (double) 0.2f },
        { "PortFieldXPosition", 0 },
        { "FirstPluginFieldXPosition", 0 },
        { "NameFieldXPosition", 0 },
        { "PerformPageNumber", (juce::int64) 0 },
        { "ScrollPosition", 0.0 },
        { "NumMultipadsPerPageHorizontal", 20 },
        { "NumMultipadsPerPageVertical", 10 },
        { "DisplayOrientation", true },
    };

    // Checked first, so the indexed loop below never reads past the stored properties.
    ASSERT_EQ (child.getNumProperties(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.key);
        EXPECT_EQ (child.getPropertyName (i).toString(), juce::String (e.key));
        // The type check catches a value that compares equal but has another type, such as an int
        // stored where an int64 is expected, or a float threshold widened to double.
        EXPECT_TRUE (child[e.key].hasSameTypeAs (e.value)) << child[e.key].toString();
        EXPECT_EQ (child[e.key], e.value);
    }

    EXPECT_TRUE (recorder.properties.isEmpty());
    EXPECT_EQ (recorder.children.size(), 1);
}

TEST (PartiscopeUiPersistentProperties, KeepsTheValuesOfAStoredChild)
{
    juce::ValueTree parent ("AppProperties");
    juce::ValueTree stored ("UiPersistentProperties");
    stored.setProperty ("UIView", 3, nullptr);
    stored.setProperty ("Zoom", 2.0, nullptr);
    parent.appendChild (stored, nullptr);

    Partiscope::UiPersistentProperties properties;
    properties.init (parent, true, false);

    EXPECT_EQ (properties.state, stored);
    // A stored child keeps its values, and none of the other twelve defaults are added to it.
    EXPECT_EQ (propertyNames (stored), juce::StringArray ({ "UIView", "Zoom" }));
    EXPECT_EQ ((int) stored["UIView"], 3);
    EXPECT_EQ (properties.getZoom(), 2.0f);
}

TEST (PartiscopeUiPersistentProperties, CreateNewMakesAFreeStandingTreeWithItsDefaults)
{
    Partiscope::UiPersistentProperties properties (true);

    ASSERT_TRUE (properties.state.isValid());
    EXPECT_EQ (properties.state.getType().toString(), "UiPersistentProperties");
    // Fourteen matches the length of the default table in the test above.
    EXPECT_EQ (properties.state.getNumProperties(), 14);
    EXPECT_EQ ((int) properties.state["NumMultipadsPerPageHorizontal"], 20);
}
