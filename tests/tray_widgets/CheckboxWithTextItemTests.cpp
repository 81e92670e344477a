/*
 * Checks how CheckboxWithTextItem lays out its image square and label, shrinks the label to fit,
 * picks image and colour from the shown state, and turns clicks into stored values. Each item is
 * built either with its own state or bound to an outside juce::Value, given a size, and then read
 * through its areas, a render, or the text runs it draws. Clicks go through triggerClick, which
 * JUCE delivers as a posted message, so settle() runs before any check that depends on the click.
 */
#include "CheckboxWithTextItem.h"
#include "PartiscopeAssets.h"
#include "PartiscopeFonts.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using Quorvane::CheckboxWithTextItem;
using traywidgetstest::isNear;
using traywidgetstest::pixelAt;
using traywidgetstest::recordDrawnText;
using traywidgetstest::render;
using traywidgetstest::settle;

namespace
{
// Fixture whose helpers build items in the two ways the tests use: with the item's own state, or
// from raw SVG data.
class CheckboxWithTextItemTest : public traywidgetstest::WidgetTest
{
protected:
    // Builds an item that holds its own value and has no click callback, in the given style.
    static std::unique_ptr<CheckboxWithTextItem> makeOwnState (const juce::String& text, int style = CheckboxWithTextItem::darkStyle)
    {
        return std::make_unique<CheckboxWithTextItem> (text, Partiscope::Fonts::Roboto(), nullptr, style);
    }

    // Returns null when the data cannot be parsed as an image, so an item can be given no image at
    // all.
    static std::unique_ptr<juce::Drawable> svg (const char* data, int size)
    {
        return juce::Drawable::createFromImageData (data, (size_t) size);
    }
};

TEST_F (CheckboxWithTextItemTest, LaysOutTheImageSquareAndTheLabelArea)
{
    struct Case
    {
        const char* name;
        int w, h;
        float sizeFactor, heightFactor, yOffset, fixedHeight;
        juce::Rectangle<float> checkbox, text;
        float startHeight;
    };

    // Worked numbers: in a 300×22 row with size factor 0.6, the square's side is 22×0.6 = 13.2,
    // centred at (22−13.2)/2 = 4.4. The label starts at 1.5×22 = 33 and takes the remaining 300−33
    // = 267, and its start height is 22×0.7 = 15.4. When the width is below 1.5×height, the label
    // start is clipped to the width and its width becomes 0. A fixed height of 9 replaces
    // height×factor, but 0 does not.
    const Case cases[] = {
        { "input-device row", 200, 12, 1.0f, 1.2f, 0.9f, -1.0f, { 0, 0, 12, 12 }, { 18, 0.9f, 182, 12 }, 14.4f },
        { "port-configuration row", 300, 22, 0.6f, 0.7f, 0.0f, -1.0f, { 4.4f, 4.4f, 13.2f, 13.2f }, { 33, 0, 267, 22 }, 15.4f },
        { "narrower than high", 10, 20, 1.0f, 1.0f, 0.0f, -1.0f, { -5, 0, 20, 20 }, { 10, 0, 0, 20 }, 20.0f },
        { "fixed height", 200, 12, 1.0f, 1.2f, 0.0f, 9.0f, { 0, 0, 12, 12 }, { 18, 0, 182, 12 }, 9.0f },
        { "fixed height 0 counts as unset", 200, 12, 1.0f, 1.2f, 0.0f, 0.0f, { 0, 0, 12, 12 }, { 18, 0, 182, 12 }, 14.4f },
        { "empty item", 0, 0, 1.0f, 1.0f, 0.0f, -1.0f, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto item = makeOwnState ("Label");
        // The fixed height and offset are set before setSize and the factor setters, so the
        // expected areas also cover values set ahead of the resize.
        item->fixedTextHeight = c.fixedHeight;
        item->textYOffset = c.yOffset;
        item->setSize (c.w, c.h);
        item->setCheckboxSizeFactor (c.sizeFactor);
        item->setTextHeightFactor (c.heightFactor);

        // Float rectangles are compared field by field with a tolerance, because the products such
        // as 22×0.6 are not exact in float.
        const auto near = [] (juce::Rectangle<float> a, juce::Rectangle<float> b)
        {
            return std::abs (a.getX() - b.getX()) < 1e-4f && std::abs (a.getY() - b.getY()) < 1e-4f && std::abs (a.getWidth() - b.getWidth()) < 1e-4f && std::abs (a.getHeight() - b.getHeight()) < 1e-4f;
        };
        EXPECT_TRUE (near (item->getCheckboxArea(), c.checkbox)) << item->getCheckboxArea().toString();
        EXPECT_TRUE (near (item->getTextArea(), c.text)) << item->getTextArea().toString();
        EXPECT_NEAR (item->getStartTextHeight(), c.startHeight, 1e-4f);
    }
}

TEST_F (CheckboxWithTextItemTest, ShrinksTheLabelInStepsOfATenthDownToTheMinimum)
{
    const auto& font = Partiscope::Fonts::Roboto();
    const juce::String longName ("A rather long MIDI input device name");

    struct Case
    {
        const char* name;
        juce::String text;
        float start, width;
        bool fitsAtTheEnd;
    };

    const Case cases[] = {
        { "empty label keeps its height", "", 14.4f, 203.0f, true },
        { "short label keeps its height", "IAC", 14.4f, 203.0f, true },
        { "long label shrinks until it fits", longName, 14.4f, 150.0f, true },
        { "no room at all stops at the minimum", longName, 20.0f, 0.0f, false },
        { "start below the minimum stays", longName, 3.0f, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fitted = CheckboxWithTextItem::fitTextHeight (font, c.text, c.start, c.width);
        // The fitted height must be the start height less a whole number of 0.1 steps. For
        // example, 14.4 → 12.3 is 21 steps.
        const auto steps = (c.start - fitted) / 0.1f;
        EXPECT_NEAR (steps, std::round (steps), 1e-3f) << "the start height minus a multiple of 0.1";
        EXPECT_LE (fitted, c.start);
        // The floor is the minimum height, unless the start is already below it. A start of 3.0
        // stays at 3.0.
        EXPECT_GE (fitted, juce::jmin (c.start, CheckboxWithTextItem::minimumTextHeight));

        auto measured = font.withHeight (fitted);
        EXPECT_EQ (measured.getStringWidthFloat (c.text) <= c.width, c.fitsAtTheEnd);

        // When the label did shrink, it must be the largest step that fits: one step back up must
        // overflow the width.
        if (c.fitsAtTheEnd && fitted < c.start)
        {
            EXPECT_GT (font.withHeight (fitted + 0.1f).getStringWidthFloat (c.text), c.width) << "the first height that fits";
        }
    }

    // With no width at all, the search from 20 runs down to the floor and stops at exactly 4.0
    // rather than going on.
    EXPECT_FLOAT_EQ (CheckboxWithTextItem::fitTextHeight (font, longName, 20.0f, 0.0f), 4.0f);
}

// A box no wider than it is high has no room for its label: painting must end, with the label
// at the minimum height.
TEST_F (CheckboxWithTextItemTest, ABoxWithNoRoomForItsLabelStillPaints)
{
    auto item = makeOwnState ("Label that never fits");
    item->setSize (12, 12);
    EXPECT_FLOAT_EQ (item->getFittedTextHeight(), CheckboxWithTextItem::minimumTextHeight);

    // Every run drawn at paint time uses the minimum height, so painting used the fitted height
    // and did not keep shrinking.
    const auto runs = recordDrawnText (*item);
    for (const auto& run : runs)
        EXPECT_FLOAT_EQ (run.height, CheckboxWithTextItem::minimumTextHeight);
}

// What the item shows: image and label colour follow value xor inverted, in every style.
TEST_F (CheckboxWithTextItemTest, ShowsTheImageAndColourOfTheShownState)
{
    const auto darkUnchecked = juce::Colour (0xEFF0F1).withAlpha (0.07f);

    struct Case
    {
        const char* name;
        int style;
        juce::var stored;
        bool inverted, useCustom;
        juce::Colour boxColour, labelColour;
    };

    // Light styles are tested with custom colours on; their expected label colours are the custom
    // checked and unchecked colours set below. An empty var and a number are read through bool
    // conversion.
    const Case cases[] = {
        { "void reads unchecked", CheckboxWithTextItem::darkStyle, {}, false, false, darkUnchecked, juce::Colours::grey },
        { "dark unchecked", CheckboxWithTextItem::darkStyle, false, false, false, darkUnchecked, juce::Colours::grey },
        { "dark checked", CheckboxWithTextItem::darkStyle, true, false, false, juce::Colour (0xFF3281F0), juce::Colours::white },
        { "inverted false shows checked", CheckboxWithTextItem::darkStyle, false, true, false, juce::Colour (0xFF3281F0), juce::Colours::white },
        { "light unchecked", CheckboxWithTextItem::lightStyle, false, false, true, juce::Colours::transparentBlack, juce::Colour (0xB2000000) },
        { "light checked", CheckboxWithTextItem::lightStyle, true, false, true, juce::Colour (0xFF0091FF), juce::Colours::black },
        { "green checked", CheckboxWithTextItem::greenStyle, true, false, false, juce::Colour (0xFF269C6E), juce::Colours::white },
        { "a number is read as a bool", CheckboxWithTextItem::darkStyle, 7, false, false, juce::Colour (0xFF3281F0), juce::Colours::white },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto item = makeOwnState ("Port", c.style);
        // The value is written before the first render, so the image shown comes from the stored
        // value xor inverted.
        item->getValueObject() = c.stored;
        item->inverted = c.inverted;
        item->useCustomColours = c.useCustom;
        item->customCheckedColour = juce::Colours::black;
        item->customUncheckedColour = juce::Colour (0xB2000000);
        item->setSize (200, 12);

        // Pixel (6,3) lies inside the 12×12 image square of a 200×12 item. The per-channel
        // tolerance of 4 allows for antialiasing.
        const auto image = render (*item);
        EXPECT_TRUE (isNear (pixelAt (image, 6, 3), c.boxColour, 4)) << pixelAt (image, 6, 3).toDisplayString (true);

        const auto runs = recordDrawnText (*item);
        ASSERT_EQ (runs.size(), 1u);
        EXPECT_EQ (runs[0].colour, c.labelColour);
        EXPECT_EQ (runs[0].typeface, Partiscope::Fonts::getTypefaces().regular.get());
        // Four glyphs for "Port" confirm that the whole label was drawn, not a cut-off version.
        EXPECT_EQ (runs[0].numGlyphs, 4);
    }
}

// With null images nothing is drawn in the square (alpha 0 at its centre), yet exactly one label
// run is still drawn.
TEST_F (CheckboxWithTextItemTest, AMissingImageLeavesTheLabelInPlace)
{
    juce::Value state (true);
    CheckboxWithTextItem item ("Port", state, Partiscope::Fonts::Roboto(), nullptr, nullptr);
    item.setSize (200, 12);

    const auto image = render (item);
    EXPECT_EQ (pixelAt (image, 6, 6).getAlpha(), 0);
    EXPECT_EQ (recordDrawnText (item).size(), 1u);
}

TEST_F (CheckboxWithTextItemTest, AClickStoresTheNegationOfTheStoredState)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        bool inverted;
        std::function<bool (bool)> filter;
        bool expected;
    };

    // The new value is the negation of the stored value, whatever inverted says. A void value
    // counts as false, so it becomes true. A valueFilter, when set, receives the proposed value
    // and its result is what gets stored.
    const Case cases[] = {
        { "void becomes true", {}, false, nullptr, true },
        { "true becomes false", true, false, nullptr, false },
        { "inverted still negates the stored state", false, true, nullptr, true },
        { "the filter has the last word", false, false, [] (bool)
          { return false; },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int clicks = 0;
        int clicksWithModifiers = 0;
        CheckboxWithTextItem item ("Port", Partiscope::Fonts::Roboto(), [&clicks]
                                   { ++clicks; });
        item.getValueObject() = c.stored;
        item.inverted = c.inverted;
        item.valueFilter = c.filter;
        item.onClickWithModifiers = [&clicksWithModifiers] (const juce::ModifierKeys&)
        { ++clicksWithModifiers; };

        item.triggerClick();
        // The click is posted, so the message loop must run before the value and the counters are
        // read.
        settle();

        EXPECT_EQ ((bool) item.getValueObject().getValue(), c.expected);
        // The stored value becomes a real bool even when it started void or as a number.
        EXPECT_TRUE (item.getValueObject().getValue().isBool());
        EXPECT_EQ (clicks, 1);
        // One click calls both the plain callback and the modifier-aware callback, once each.
        EXPECT_EQ (clicksWithModifiers, 1);
    }
}

TEST_F (CheckboxWithTextItemTest, ABoundItemWritesThroughAndFollowsOutsideChanges)
{
    juce::ValueTree device ("MidiDeviceProperties");
    // The property does not exist yet, so the item starts out reading unchecked.
    auto bound = device.getPropertyAsValue ("AddToMerger", nullptr);
    CheckboxWithTextItem item ("IAC Bus", bound, Partiscope::Fonts::Roboto(),
                               svg (PartiscopeAssets::checkbox_svg, PartiscopeAssets::checkbox_svgSize),
                               svg (PartiscopeAssets::checkboxSelectedGreen_svg, PartiscopeAssets::checkboxSelectedGreen_svgSize));
    item.setSize (200, 12);
    EXPECT_FALSE (item.isShownChecked());

    item.triggerClick();
    settle();
    EXPECT_TRUE ((bool) device["AddToMerger"]);
    // The colour matches the green checked image passed to the constructor, not the item's default
    // image.
    EXPECT_TRUE (isNear (pixelAt (render (item), 6, 3), juce::Colour (0xFF269C6E), 4)) << "the given checked image";

    // From outside: the item shows it, its own toggle state stays, the next click negates the value.
    const auto toggleBefore = item.getToggleState();
    device.setProperty ("AddToMerger", false, nullptr);
    settle();
    EXPECT_FALSE (item.isShownChecked());
    // The item's toggle state does not follow the outside write; only the shown state does.
    EXPECT_EQ (item.getToggleState(), toggleBefore);

    // The next click negates the stored false and writes true, whatever the stale toggle state
    // says.
    item.triggerClick();
    settle();
    EXPECT_TRUE ((bool) device["AddToMerger"]);
}

TEST_F (CheckboxWithTextItemTest, TickingFromCodeWithANotificationRunsTheClick)
{
    int clicks = 0;
    CheckboxWithTextItem item ("Partiscope (1x32 Ports)", Partiscope::Fonts::Roboto(), [&clicks]
                               { ++clicks; });

    // setToggleState with sendNotification behaves like a click: it runs the callback and writes
    // the value.
    item.setToggleState (true, juce::sendNotification);
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE ((bool) item.getValueObject().getValue());

    // Setting the same state again is no change, so neither the callback nor the value is touched.
    item.setToggleState (true, juce::sendNotification);
    EXPECT_EQ (clicks, 1) << "no change, no click";
}

} // namespace
