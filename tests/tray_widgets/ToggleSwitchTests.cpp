/*
 * Tests a two-segment OFF/ON switch and the helper that lays out its segments. The switch is built
 * on a juce::Value that the test also holds. The tests set that value to see which segment is
 * selected. They click segments to see what is written back and what onChange reports, and they
 * paint the switch to check its colours and label font. Clicks and value notifications arrive as
 * messages, so settle() runs between an action and its checks.
 */
#include "OffOnToggleSwitch.h"
#include "PartiscopeFonts.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using Quorvane::OffOnToggleSwitch;
using traywidgetstest::isNear;
using traywidgetstest::pixelAt;
using traywidgetstest::recordDrawnText;
using traywidgetstest::render;
using traywidgetstest::settle;

namespace
{
class ToggleSwitchTest : public traywidgetstest::WidgetTest
{
};

TEST (ToggleSwitchLayout, SegmentsTakeEqualStepsAndTheLastOneWhatIsLeft)
{
    using R = juce::Rectangle<int>;

    struct Case
    {
        const char* name;
        int w, h, n;
        juce::Array<R> expected;
    };

    // A 1 px inset leaves 85 x 18 for two segments: the first takes a step of 43 and the last what
    // is left, 85 - 43 = 42. With three segments the inner 98 px gives 33, 33 and 98 - 66 = 32.
    // Zero segments give an empty array. A 1 x 1 switch has no inner space, so every segment is
    // empty at (1, 1).
    const Case cases[] = {
        { "the merger switch", 87, 20, 2, { R (1, 1, 43, 18), R (44, 1, 42, 18) } },
        { "three options", 100, 20, 3, { R (1, 1, 33, 18), R (34, 1, 33, 18), R (67, 1, 32, 18) } },
        { "no option", 87, 20, 0, {} },
        { "too small", 1, 1, 2, { R (1, 1, 0, 0), R (1, 1, 0, 0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (Quorvane::ToggleSwitchLayout::getSegmentBounds (c.w, c.h, c.n), c.expected);
    }
}

TEST_F (ToggleSwitchTest, SelectsTheSegmentTheValueNames)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        int selected;
    };

    // A bool selects 0 or 1, an int is an index and a void var reads as 0. 5 lies past both
    // segments, so nothing is selected and the index is -1.
    const Case cases[] = { { "false", false, 0 }, { "true", true, 1 }, { "index 1", 1, 1 }, { "void reads 0", {}, 0 }, { "beyond the last", 5, -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Value value (c.stored);
        OffOnToggleSwitch toggle (value);
        EXPECT_EQ (toggle.getSelectedIndex(), c.selected);
        EXPECT_EQ (toggle.getSegment (0)->getButtonText(), "OFF");
        EXPECT_EQ (toggle.getSegment (1)->getName(), "ON");
    }
}

TEST_F (ToggleSwitchTest, AClickWritesTheSelectionInTheValuesOwnForm)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        int clicked;
        juce::var written;
    };

    // A bool value stays a bool, true for ON and false for OFF. An int or void value gets the
    // clicked index as an int. Clicking the selected segment keeps it selected and still calls
    // onChange.
    const Case cases[] = {
        { "ON writes true", false, 1, true },
        { "OFF writes false", true, 0, false },
        { "the selected one stays selected", true, 1, true },
        { "an int value gets the index", 0, 1, 1 },
        { "a void value gets the index", {}, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Value value (c.stored);
        OffOnToggleSwitch toggle (value);
        juce::Array<int> changes;
        toggle.onChange = [&changes] (int index)
        { changes.add (index); };

        // triggerClick posts the click instead of handling it at once, so settle() must run first.
        toggle.getSegment (c.clicked)->triggerClick();
        settle();

        EXPECT_EQ (toggle.getSelectedIndex(), c.clicked);
        // The isBool() check pins the type that was written, and the int cast then compares the
        // number.
        EXPECT_EQ (value.getValue().isBool(), c.written.isBool());
        EXPECT_EQ ((int) value.getValue(), (int) c.written);
        // ASSERT ends the case before getFirst() reads an empty array.
        ASSERT_FALSE (changes.isEmpty());
        EXPECT_EQ (changes.getFirst(), c.clicked);
    }
}

// The write of a click comes back through the value: onChange runs a second time.
TEST_F (ToggleSwitchTest, AClickThatChangesTheValueReportsTwice)
{
    juce::Value value (false);
    OffOnToggleSwitch toggle (value);
    juce::Array<int> changes;
    toggle.onChange = [&changes] (int index)
    { changes.add (index); };

    toggle.getSegment (1)->triggerClick();
    settle();
    EXPECT_EQ (changes, juce::Array<int> ({ 1, 1 }));

    // 7 is past the last index, so neither the selection nor the onChange count changes.
    value = 7;
    settle();
    EXPECT_EQ (toggle.getSelectedIndex(), 1) << "a value beyond the segments changes nothing";
    EXPECT_EQ (changes.size(), 2);

    value = false;
    settle();
    EXPECT_EQ (toggle.getSelectedIndex(), 0);
}

TEST_F (ToggleSwitchTest, DrawsBarSegmentAndLabelsInEachLook)
{
    const auto blue = juce::Colour (0xFF3281F0);

    struct Case
    {
        const char* name;
        bool bright, enabled;
        juce::Colour bar, selected, label;
    };

    const Case cases[] = {
        { "dark", false, true, juce::Colour (0xFF515458), blue, juce::Colours::white },
        { "bright: light bar, white labels", true, true, juce::Colour (0xFFB1CAD7), blue, juce::Colours::white },
        { "disabled", false, false, juce::Colour (0xFF515458), blue, juce::Colour (0x63FFFFFF) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Value value (true);
        OffOnToggleSwitch toggle (value);
        toggle.bright = c.bright;
        toggle.setEnabled (c.enabled);
        // At 87 x 20 the segments are (1, 1, 43, 18) and (44, 1, 42, 18), so pixel (10, 3) shows
        // the bar under OFF and (50, 4) shows the selected ON segment.
        toggle.setBounds (0, 0, 87, 20);

        const auto image = render (toggle);
        EXPECT_TRUE (isNear (pixelAt (image, 10, 3), c.bar)) << pixelAt (image, 10, 3).toDisplayString (true);
        // When disabled, the selected blue is drawn at alpha 0x80 over the bar colour.
        const auto expectedSelected = c.enabled ? c.selected : blue.withAlpha ((juce::uint8) 0x80);
        EXPECT_TRUE (isNear (pixelAt (image, 50, 4), c.bar.overlaidWith (expectedSelected), 3)) << pixelAt (image, 50, 4).toDisplayString (true);

        const auto runs = recordDrawnText (toggle);
        // The 5 glyphs are the letters of OFF and ON in one run. That run uses the bold embedded
        // face at 0.6 x 18 = 10.8 px, in white or, when disabled, in white at alpha 0x63.
        ASSERT_EQ (runs.size(), 1u) << "OFF and ON in one font and colour";
        EXPECT_EQ (runs[0].numGlyphs, 5);
        EXPECT_EQ (runs[0].colour, c.label);
        EXPECT_EQ (runs[0].typeface, Partiscope::Fonts::getTypefaces().bold.get());
        EXPECT_NEAR (runs[0].height, 0.6f * 18.0f, 1e-4f);
    }
}

} // namespace
