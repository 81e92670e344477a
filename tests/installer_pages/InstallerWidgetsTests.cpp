/*
 * Paints the installer's small widgets off screen and checks them by pixel colour and by recorded
 * glyph runs: the log's line budget, wrapping and trimming, the checkmark's tick, outline and
 * disabled dash, the install button's fading, shield and ellipsis, the path button's hover
 * drawing, and the licence disclaimer's underline, cursor and click. The rendering and
 * glyph-matching helpers come from the pages test support.
 */
#include "PagesTestSupport.h"

#include "installer/pages/CheckmarkWithText.h"
#include "installer/pages/ClickableLicenseDisclaimer.h"
#include "installer/pages/InstallButton.h"
#include "installer/pages/InstallerFonts.h"
#include "installer/pages/LogText.h"
#include "installer/pages/SelectPathButton.h"

using pagestest::countPixels;
using pagestest::render;

namespace
{
const juce::Colour markBlue{ CheckmarkWithText::markColour };
const juce::Colour dashGrey{ CheckmarkWithText::dashColour };
// Shield colour sampled in the install button's icon area; countPixels also compares alpha, so a
// half-faded shield no longer matches this full-strength value.
const juce::Colour shieldBlue{ 0xFF0276D7 };
} // namespace

TEST (LogText, LineArithmetic)
{
    struct Case
    {
        const char* what;
        int height;
        int expectedBudget;
    };

    // The cases pin 20 pixels as one row: a height of 20 keeps one line, and 329 keeps 16. Any
    // height below a row, down to zero, gives int's maximum, so no line is ever trimmed.
    const Case budgets[] = {
        { "the log's own height keeps 16 lines", 329, 16 },
        { "exactly one row", 20, 1 },
        { "lower than a row keeps everything", 19, std::numeric_limits<int>::max() },
        { "no height keeps everything", 0, std::numeric_limits<int>::max() },
    };

    for (const auto& c : budgets)
        EXPECT_EQ (LogText::getLineBudget (c.height), c.expectedBudget) << c.what;

    struct RowCase
    {
        const char* what;
        float lineWidth;
        int width;
        int expectedRows;
    };

    // The cases fit rows = floor(lineWidth / (width - 14)) + 1, and one row when width - 14 is
    // zero or less. For example 927.5 / 371 = 2.5 gives 3, and 2.5 / 1 gives 3.
    const RowCase rows[] = {
        { "a short line", 50.0f, 385, 1 },
        { "exactly one text width wraps once", 371.0f, 385, 2 },
        { "two and a half text widths", 927.5f, 385, 3 },
        { "no text width left (14)", 500.0f, 14, 1 },
        { "a negative text width (3)", 500.0f, 3, 1 },
        { "a width of 15 leaves one pixel", 2.5f, 15, 3 },
    };

    for (const auto& c : rows)
        EXPECT_EQ (LogText::getRowsForLine (c.lineWidth, c.width), c.expectedRows) << c.what;
}

TEST (LogText, KeepsTheNewestLinesThatFitAndNeverLosesTheLogWhenTooLow)
{
    LogText log;
    log.setSize (385, 329);

    // Twenty lines against a 16-line budget: painting drops the four oldest.
    for (int i = 1; i <= 20; ++i)
        log.addLine ("line " + juce::String (i));

    render (log);
    ASSERT_EQ (log.getLines().size(), 16);
    EXPECT_EQ (log.getLines()[0], "line 5");
    EXPECT_EQ (log.getLines()[15], "line 20");

    // Trimming happens during paint, so each size change is followed by a render before lines are
    // counted.
    log.setSize (385, 10);
    render (log);
    EXPECT_EQ (log.getLines().size(), 16) << "a paint lower than one row drops nothing";

    log.setSize (10, 60);
    // A width of 10 leaves no text width (every line takes one row), and a height of 60 gives a
    // budget of 3.
    render (log);
    EXPECT_EQ (log.getLines().size(), 3) << "a log too narrow for text still paints and trims";

    log.setSize (385, 329);
    render (log);
    EXPECT_EQ (log.getLines().size(), 3) << "trimmed lines do not come back";
}

TEST (LogText, AWrappedLinePushesTheNextOneDown)
{
    LogText log;
    log.setSize (120, 100);
    log.addLine (juce::String::repeatedString ("wide ", 12));
    log.addLine ("next");

    // A line of twelve "wide " at width 120 needs at least two rows, so "next" must still be
    // drawn, in the log font at 14, below it.
    const auto runs = pagestest::recordGlyphs (log);
    const auto& font = InstallerFonts::logTextFont();
    EXPECT_TRUE (pagestest::drewText (runs, "next", font, 14.0f));

    const auto image = render (log);
    const auto rows = LogText::getRowsForLine (font.withHeight (14.0f).getStringWidthFloat (log.getLines()[0]), 120);
    ASSERT_GE (rows, 2);

    // "next" sits one row further down for each wrapped row of the first line.
    const auto nextBaseline = LogText::firstBaseline + LogText::rowHeight * rows;
    int inkOfNext = 0;

    // Looks for ink in the ten pixel rows above the expected baseline, inside an 8-pixel margin on
    // each side.
    for (int x = 8; x < 112; ++x)
        for (int y = nextBaseline - 10; y < nextBaseline; ++y)
            inkOfNext += image.getPixelAt (x, y).getAlpha() > 40 ? 1 : 0;

    EXPECT_GT (inkOfNext, 0) << "the second line is drawn at the row after the wrapped rows";
}

TEST (CheckmarkWithText, MarkDashAndLabel)
{
    juce::Component parent;
    parent.setSize (400, 40);
    CheckmarkWithText box ("Option");
    parent.addAndMakeVisible (box);
    // The box sits 25 pixels in from the parent's left edge, so the sampled squares are in the
    // parent's coordinates.
    box.setBounds (25, 0, 350, 20);

    box.setToggleState (true, juce::dontSendNotification);
    auto image = render (parent);
    // The 10 x 10 square at (30, 5) lies inside the mark's circle.
    EXPECT_GT (countPixels (image, { 30, 5, 10, 10 }, markBlue, 8), 40) << "a ticked box fills its circle";

    box.setToggleState (false, juce::dontSendNotification);
    image = render (parent);
    // The 4 x 4 centre of an unticked circle stays nearly free of blue, while a looser tolerance
    // over the whole 20 x 20 cell still finds the outline.
    EXPECT_LT (countPixels (image, { 33, 8, 4, 4 }, markBlue, 8), 2) << "an unticked box shows the outline only";
    EXPECT_GT (countPixels (image, { 25, 0, 20, 20 }, markBlue, 40), 10);

    struct Case
    {
        const char* what;
        bool boxEnabled, parentEnabled;
    };

    // Disabling either the box or its parent must hide the blue mark and show the grey dash, even
    // while the box is ticked.
    for (const auto& c : { Case{ "disabled box", false, true }, Case{ "disabled parent", true, false } })
    {
        box.setEnabled (c.boxEnabled);
        parent.setEnabled (c.parentEnabled);
        box.setToggleState (true, juce::dontSendNotification);
        image = render (parent);
        EXPECT_EQ (countPixels (image, { 25, 0, 20, 20 }, markBlue, 40), 0) << c.what;
        EXPECT_GT (countPixels (image, { 30, 9, 10, 3 }, dashGrey, 10), 5) << c.what << " shows the dash";
    }

    // With 25 and a width of 350 the label starts at x 30 and is 320 wide. With 55 and a width of
    // 100 it takes the whole 100-pixel area from x 0.
    EXPECT_EQ (CheckmarkWithText::getLabelArea (25, 350, 20), juce::Rectangle<int> (30, 0, 320, 20));
    EXPECT_EQ (CheckmarkWithText::getLabelArea (55, 100, 20), juce::Rectangle<int> (0, 0, 100, 20));

    const auto runs = pagestest::recordGlyphs (parent);
    EXPECT_TRUE (pagestest::drewText (runs, "Option", InstallerFonts::checkmarkFont(), 19.0f));
}

TEST (InstallButton, OpacityShieldAndEllipsis)
{
    InstallButton button;
    button.setSize (246, 51);
    ASSERT_TRUE (button.hasIcon());

    auto image = render (button);
    // The frame colour at the left edge, halfway down the 51-pixel height.
    EXPECT_TRUE (pagestest::near (image.getPixelAt (0, 25), juce::Colour (InstallButton::frameColour), 3));
    // The icon area for a 24.089 x 25.438 icon on a 246 x 51 button is centred at (39, 25).
    const auto shieldArea = InstallButton::getIconArea ({ 0, 0, 24.089f, 25.438f }, 246, 51).getSmallestIntegerContainer();
    EXPECT_EQ (shieldArea.getCentre(), juce::Point<int> (39, 25));
    EXPECT_GT (countPixels (image, shieldArea, shieldBlue, 10), 50);

    button.setEnabled (false);
    image = render (button);
    // Disabled, the button paints at half opacity, so the frame's alpha falls to about 128.
    EXPECT_NEAR (image.getPixelAt (0, 25).getAlpha(), 128, 3) << "half opacity when disabled";
    EXPECT_EQ (countPixels (image, shieldArea, shieldBlue, 10), 0) << "the shield fades too";
    // Because the alpha is compared too, the faded shield matches only the half-alpha shield
    // colour.
    EXPECT_GT (countPixels (image, shieldArea, shieldBlue.withAlpha ((juce::uint8) 128), 10), 20);

    button.setEnabled (true);
    button.deleteIcon();
    EXPECT_EQ (countPixels (render (button), shieldArea, shieldBlue, 10), 0);

    const auto bold = InstallerFonts::installerBoldFont();
    EXPECT_TRUE (pagestest::drewText (pagestest::recordGlyphs (button), "INSTALL", bold, 18.0f));

    // The long label must be elided: its start drawn, its end dropped and an ellipsis added,
    // either as the single character or as three dots.
    button.setText ("A text far too long for the button it is drawn on");
    const auto runs = pagestest::recordGlyphs (button);
    EXPECT_FALSE (pagestest::drewText (runs, "drawn on", bold, 18.0f)) << "the end is cut off";
    EXPECT_TRUE (pagestest::drewText (runs, "A text far", bold, 18.0f)) << "the start is kept";
    EXPECT_TRUE (pagestest::drewText (runs, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")), bold, 18.0f) || pagestest::drewText (runs, "...", bold, 18.0f))
        << "with an ellipsis";
}

TEST (SelectPathButton, DrawingFollowsHoverOnly)
{
    // The drawing area is inset 6.8 on every side: 50 - 13.6 = 36.4 wide and 20 - 13.6 = 6.4 high.
    // With a width of 10 the inset exceeds the width and the width becomes 0.
    const auto area = SelectPathButton::getDrawingArea ({ 0, 0, 50, 20 });
    EXPECT_FLOAT_EQ (area.getX(), 6.8f);
    EXPECT_FLOAT_EQ (area.getY(), 6.8f);
    EXPECT_FLOAT_EQ (area.getWidth(), 36.4f);
    EXPECT_NEAR (area.getHeight(), 6.4f, 1.0e-5f);
    EXPECT_EQ (SelectPathButton::getDrawingArea ({ 0, 0, 10, 40 }).getWidth(), 0.0f);

    SelectPathButton button;
    button.setSize (50, 50);
    const auto normal = render (button);
    EXPECT_GT (countPixels (normal, button.getLocalBounds(), juce::Colour (0xFFB4B4B4), 20), 10);

    button.setState (juce::Button::buttonOver);
    const auto hover = render (button);
    EXPECT_GT (countPixels (hover, button.getLocalBounds(), juce::Colour (0xFFECECEC), 10), 10);

    // Pressing draws the same amount of hover grey as hovering.
    button.setState (juce::Button::buttonDown);
    const auto down = render (button);
    EXPECT_EQ (countPixels (down, button.getLocalBounds(), juce::Colour (0xFFECECEC), 10),
               countPixels (hover, button.getLocalBounds(), juce::Colour (0xFFECECEC), 10))
        << "pressing shows the hover drawing, no state of its own";
}

TEST (ClickableLicenseDisclaimer, TextAndClick)
{
    int clicks = 0;
    ClickableLicenseDisclaimer disclaimer ("Quorvane Hub", [&]
                                           { ++clicks; });
    // The sentence is built around the product name passed to the constructor.
    EXPECT_EQ (disclaimer.getText(), "You must agree to the Licenses terms and conditions before you can install Quorvane Hub.");

    disclaimer.setSize (385, 40);
    const auto image = render (disclaimer);
    int underline = 0;
    // The underline is sought on pixel row 16 across x 130 to 299; more than 150 opaque pixels
    // there means an almost unbroken line.
    for (int x = 130; x < 300; ++x)
        underline += image.getPixelAt (x, 16).getAlpha() > 100 ? 1 : 0;
    EXPECT_GT (underline, 150) << "the underline";

    const auto runs = pagestest::recordGlyphs (disclaimer);
    EXPECT_TRUE (pagestest::drewText (runs, "Licenses", InstallerFonts::installerLightFont(), 15.0f));

    juce::ModifierKeys mods;
    const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                               &disclaimer, &disclaimer, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    // One synthetic event is used for enter, up and exit. Enter switches to the pointing hand, up
    // fires the callback once, and exit restores the normal cursor.
    disclaimer.mouseEnter (up);
    EXPECT_EQ (disclaimer.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    disclaimer.mouseUp (up);
    EXPECT_EQ (clicks, 1);
    disclaimer.mouseExit (up);
    EXPECT_EQ (disclaimer.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}
