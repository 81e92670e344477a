/*
 * Tests a document-window look-and-feel that fills the title bar with a scaled picture and keeps
 * only a close button. That button is drawn from one drawable for its normal state and one for
 * pointer-over. Helpers make coloured squares and images of colour bands, and they compare colours
 * within 8 per channel. TitleBarFixture draws a lone title bar, other tests create buttons
 * straight from the look-and-feel, and the last test lays out and paints a whole DocumentWindow
 * kept off the desktop.
 */
#include "SeamlessTitlebarLAF.h"

#include <gtest/gtest.h>

using Zepsonic::SeamlessTitlebarLAF;

namespace
{
// The centre pixel of a button painted with this square tells which drawing it used.
std::unique_ptr<juce::Drawable> makeSquare (juce::Colour colour)
{
    auto square = std::make_unique<juce::DrawableRectangle>();
    square->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f)));
    square->setFill (colour);
    return square;
}

// Each entry fills from its x to the right edge, so later entries paint over earlier ones. For
// example, { 0, red }, { 600, blue } on 1200 px gives red up to x 600 and blue from there on.
juce::Image makeImageWithColumns (int width, int height, std::initializer_list<std::pair<int, juce::Colour>> columnsFrom)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);

    for (auto& [x, colour] : columnsFrom)
    {
        g.setColour (colour);
        g.fillRect (x, 0, width - x, height);
    }

    return image;
}

juce::Image makeImageWithRows (int width, int height, std::initializer_list<std::pair<int, juce::Colour>> rowsFrom)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);

    for (auto& [y, colour] : rowsFrom)
    {
        g.setColour (colour);
        g.fillRect (0, y, width, height - y);
    }

    return image;
}

bool isColour (juce::Colour actual, juce::Colour expected)
{
    // A channel may differ by at most 7. The uint8 channels are promoted to int before the
    // subtraction, so std::abs sees a negative difference.
    return std::abs (actual.getRed() - expected.getRed()) < 8 && std::abs (actual.getGreen() - expected.getGreen()) < 8 && std::abs (actual.getBlue() - expected.getBlue()) < 8 && std::abs (actual.getAlpha() - expected.getAlpha()) < 8;
}

struct TitleBarFixture : public ::testing::Test
{
    /** Renders the title bar of w x h into a canvas twice as high, so that pixels drawn
        outside the title bar would show. */
    juce::Image renderTitleBar (const juce::Image& picture, int w, int h)
    {
        lookAndFeel.setTitleBarImage (picture);
        juce::Image canvas (juce::Image::ARGB, w, h * 2, true);
        juce::Graphics g (canvas);
        lookAndFeel.drawDocumentWindowTitleBar (window, g, w, h, 0, w, nullptr, true);
        return canvas;
    }

    SeamlessTitlebarLAF lookAndFeel;
    // The last argument keeps the window off the desktop.
    juce::DocumentWindow window{ "title", juce::Colours::black, juce::DocumentWindow::allButtons, false };
};

std::unique_ptr<juce::Button> createButton (SeamlessTitlebarLAF& lookAndFeel, int type)
{
    // The look-and-feel returns a new button that the caller owns, so it goes straight into a
    // unique_ptr.
    return std::unique_ptr<juce::Button> (lookAndFeel.createDocumentWindowButton (type));
}

juce::Colour centreOf (juce::Button& button)
{
    auto snapshot = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    return snapshot.getPixelAt (button.getWidth() / 2, button.getHeight() / 2);
}
} // namespace

TEST (SeamlessTitlebarLAF, PlacesTheCloseButtonFiveInFromTheTopRightCorner)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> titleBar;
        juce::Rectangle<int> expected;
    };

    // The button is 18 x 18 and sits 5 px in from the right and top: 600 - 5 - 18 = 577. A bar at
    // (4, 6, 592) ends at 596, which gives x 573 and y 11. A 20 px bar leaves 15 px after the
    // margin, so the button is 15 x 15 at x 0. A 4 px bar leaves it empty, and a 3 px high bar
    // puts it at y 3.
    const Case cases[] = {
        { "ordinary title bar", { 0, 0, 600, 30 }, { 577, 5, 18, 18 } },
        { "title bar away from the origin", { 4, 6, 592, 30 }, { 573, 11, 18, 18 } },
        { "narrow title bar shrinks the button", { 0, 0, 20, 30 }, { 0, 5, 15, 15 } },
        { "title bar narrower than the margin", { 0, 0, 4, 30 }, { 0, 5, 0, 0 } },
        { "flat title bar keeps the button inside it", { 0, 0, 600, 3 }, { 577, 3, 18, 18 } },
    };

    SeamlessTitlebarLAF lookAndFeel;
    juce::DocumentWindow window ("title", juce::Colours::black, juce::DocumentWindow::allButtons, false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets fresh buttons, so bounds set in one case cannot pass the next.
        auto close = createButton (lookAndFeel, juce::DocumentWindow::closeButton);
        auto minimise = createButton (lookAndFeel, juce::DocumentWindow::minimiseButton);
        const auto minimiseBounds = minimise->getBounds();

        lookAndFeel.positionDocumentWindowButtons (window,
                                                   c.titleBar.getX(),
                                                   c.titleBar.getY(),
                                                   c.titleBar.getWidth(),
                                                   c.titleBar.getHeight(),
                                                   minimise.get(),
                                                   nullptr,
                                                   close.get(),
                                                   true);

        EXPECT_EQ (close->getBounds(), c.expected);
        EXPECT_EQ (minimise->getBounds(), minimiseBounds) << "only the close button is placed";
    }

    // With no close button, the new minimise button keeps its empty bounds.
    auto minimise = createButton (lookAndFeel, juce::DocumentWindow::minimiseButton);
    lookAndFeel.positionDocumentWindowButtons (window, 0, 0, 600, 30, minimise.get(), nullptr, nullptr, false);
    EXPECT_TRUE (minimise->getBounds().isEmpty()) << "without a close button nothing is placed";
}

TEST (SeamlessTitlebarLAF, OnlyTheCloseButtonIsEnabledTheOthersAreHidden)
{
    struct Case
    {
        int type;
        const char* expectedName;
        bool visibleAndEnabled;
    };

    // Only the close button is named Close and enabled. Minimise is Minimize. Maximise and any
    // unknown type, here 7 and 0, become a hidden, disabled Maximize that still reports the type
    // it was made for.
    const Case cases[] = {
        { juce::DocumentWindow::closeButton, "Close", true },
        { juce::DocumentWindow::minimiseButton, "Minimize", false },
        { juce::DocumentWindow::maximiseButton, "Maximize", false },
        { 7, "Maximize", false },
        { 0, "Maximize", false },
    };

    SeamlessTitlebarLAF lookAndFeel;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto button = createButton (lookAndFeel, c.type);
        // The cast checks that every type, known or not, yields a TitleButton.
        auto* titleButton = dynamic_cast<SeamlessTitlebarLAF::TitleButton*> (button.get());

        ASSERT_NE (titleButton, nullptr);
        EXPECT_EQ (button->getName(), juce::String (c.expectedName));
        EXPECT_EQ (titleButton->getButtonType(), c.type);
        EXPECT_EQ (button->isEnabled(), c.visibleAndEnabled);

        if (!c.visibleAndEnabled)
        {
            EXPECT_FALSE (button->isVisible());
        }
    }
}

TEST_F (TitleBarFixture, PictureFillsTheTitleBarCentredAndTopAligned)
{
    const auto red = juce::Colours::red, blue = juce::Colours::blue, green = juce::Colours::lime;
    const auto yellow = juce::Colours::yellow, none = juce::Colours::transparentBlack;

    {
        SCOPED_TRACE ("1200x60 into 600x30: half size, shown whole");
        // The picture is scaled by the larger of the width and height ratios and then cropped to
        // the bar. Here both ratios are 0.5, so the red half ends at x 300.
        auto canvas = renderTitleBar (makeImageWithColumns (1200, 60, { { 0, red }, { 600, blue } }), 600, 30);
        EXPECT_TRUE (isColour (canvas.getPixelAt (2, 2), red));
        EXPECT_TRUE (isColour (canvas.getPixelAt (290, 15), red));
        EXPECT_TRUE (isColour (canvas.getPixelAt (310, 15), blue));
        EXPECT_TRUE (isColour (canvas.getPixelAt (597, 27), blue));
        EXPECT_TRUE (isColour (canvas.getPixelAt (300, 45), none)) << "nothing below the title bar";
    }
    {
        SCOPED_TRACE ("100x30 into 600x30: six times, only the top sixth shows");
        // Width asks for 600 / 100 = 6 and height for 1. At 6 the picture is 180 high, and only
        // its top 30 rows, the first 5 source rows, all green, fit in the bar.
        auto canvas = renderTitleBar (makeImageWithRows (100, 30, { { 0, green }, { 5, yellow } }), 600, 30);
        EXPECT_TRUE (isColour (canvas.getPixelAt (1, 1), green));
        EXPECT_TRUE (isColour (canvas.getPixelAt (300, 20), green));
        EXPECT_TRUE (isColour (canvas.getPixelAt (598, 15), green));
        EXPECT_TRUE (isColour (canvas.getPixelAt (300, 40), none)) << "the rest is cut off at the title bar";
    }
    {
        SCOPED_TRACE ("60x30 into 30x30: cropped equally at both sides");
        // Height asks for 1 and width for 0.5. At 1 the 60 px picture is cropped to its middle 30,
        // source x 15 to 44, which is the green band.
        auto canvas = renderTitleBar (makeImageWithColumns (60, 30, { { 0, red }, { 15, green }, { 45, blue } }), 30, 30);
        EXPECT_TRUE (isColour (canvas.getPixelAt (1, 15), green));
        EXPECT_TRUE (isColour (canvas.getPixelAt (28, 15), green));
    }
}

TEST_F (TitleBarFixture, DrawsNothingWithoutAUsablePicture)
{
    struct Case
    {
        const char* name;
        juce::Image picture;
    };

    const Case cases[] = {
        { "no picture", juce::Image() },
        { "2 pixels wide", makeImageWithRows (2, 100, { { 0, juce::Colours::red } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto canvas = renderTitleBar (c.picture, 600, 30);

        // The corners and the middle of the bar stay transparent, so nothing was drawn.
        for (auto point : { juce::Point<int> (0, 0), juce::Point<int> (1, 15), juce::Point<int> (300, 15), juce::Point<int> (599, 29) })
            EXPECT_TRUE (isColour (canvas.getPixelAt (point.x, point.y), juce::Colours::transparentBlack));
    }
}

TEST (SeamlessTitlebarLAF, CloseButtonDrawsTheHighlightedDrawingWhilePointerIsOver)
{
    SeamlessTitlebarLAF lookAndFeel;
    // Index 0 holds the close button's drawings: red in its normal state, lime under the pointer.
    lookAndFeel.setTitleButtonDrawables (0, makeSquare (juce::Colours::red), makeSquare (juce::Colours::lime));

    auto close = createButton (lookAndFeel, juce::DocumentWindow::closeButton);
    close->setSize (18, 18);

    EXPECT_TRUE (isColour (centreOf (*close), juce::Colours::red));

    close->setState (juce::Button::buttonOver);
    EXPECT_TRUE (isColour (centreOf (*close), juce::Colours::lime));

    close->setState (juce::Button::buttonNormal);
    EXPECT_TRUE (isColour (centreOf (*close), juce::Colours::red));
}

TEST (SeamlessTitlebarLAF, CloseButtonWithoutDrawingsIsInvisible)
{
    SeamlessTitlebarLAF lookAndFeel;
    auto close = createButton (lookAndFeel, juce::DocumentWindow::closeButton);
    close->setSize (18, 18);

    EXPECT_TRUE (isColour (centreOf (*close), juce::Colours::transparentBlack));
    close->setState (juce::Button::buttonOver);
    EXPECT_TRUE (isColour (centreOf (*close), juce::Colours::transparentBlack));
}

TEST (SeamlessTitlebarLAF, ReplacingDrawingsLeavesEarlierButtonsWithTheirOwn)
{
    // The look-and-feel is held in a unique_ptr so that reset() can destroy it while the earlier
    // button lives on.
    auto lookAndFeel = std::make_unique<SeamlessTitlebarLAF>();
    lookAndFeel->setTitleButtonDrawables (0, makeSquare (juce::Colours::red), makeSquare (juce::Colours::lime));
    auto earlier = createButton (*lookAndFeel, juce::DocumentWindow::closeButton);
    earlier->setSize (18, 18);

    // New drawings reach only the buttons created after this call.
    lookAndFeel->setTitleButtonDrawables (0, makeSquare (juce::Colours::blue), makeSquare (juce::Colours::yellow));
    auto later = createButton (*lookAndFeel, juce::DocumentWindow::closeButton);
    later->setSize (18, 18);

    EXPECT_TRUE (isColour (centreOf (*earlier), juce::Colours::red)) << "the replaced drawing is still alive";
    EXPECT_TRUE (isColour (centreOf (*later), juce::Colours::blue));

    lookAndFeel.reset();
    earlier->setState (juce::Button::buttonOver);
    EXPECT_TRUE (isColour (centreOf (*earlier), juce::Colours::lime)) << "and outlives the look-and-feel";
}

TEST (SeamlessTitlebarLAF, DrawingsForOtherButtonsAreIgnored)
{
    SeamlessTitlebarLAF lookAndFeel;
    // Drawings given at index 1 leave the close button with none, so it paints nothing.
    lookAndFeel.setTitleButtonDrawables (1, makeSquare (juce::Colours::red), makeSquare (juce::Colours::lime));

    auto close = createButton (lookAndFeel, juce::DocumentWindow::closeButton);
    close->setSize (18, 18);
    EXPECT_TRUE (isColour (centreOf (*close), juce::Colours::transparentBlack));
}

TEST (SeamlessTitlebarLAF, WindowTitleBarShowsThePictureAndOnlyTheCloseButton)
{
    const auto blue = juce::Colours::blue, red = juce::Colours::red, lime = juce::Colours::lime;

    SeamlessTitlebarLAF lookAndFeel;
    lookAndFeel.setTitleBarImage (makeImageWithColumns (1200, 60, { { 0, blue } }));
    lookAndFeel.setTitleButtonDrawables (0, makeSquare (red), makeSquare (lime));

    // Not on the desktop: the window lays out and paints its title bar as it would on screen.
    juce::DocumentWindow window ("Quorvane Hub", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    // Without the native title bar, the window draws its title bar and places its buttons through
    // the look-and-feel.
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (lookAndFeel.titleBarHeight);
    window.setLookAndFeel (&lookAndFeel);
    window.setBounds (0, 0, 600, 200);

    const auto titleBar = window.getTitleBarArea();
    ASSERT_EQ (titleBar.getHeight(), 30);

    auto* close = window.getCloseButton();
    ASSERT_NE (close, nullptr);
    // This is the same rule as in the placement test: 5 px in from the right and top, 18 x 18.
    const juce::Rectangle<int> expectedClose (titleBar.getRight() - 5 - 18, titleBar.getY() + 5, 18, 18);
    EXPECT_EQ (close->getBounds(), expectedClose);

    auto snapshot = [&]
    { return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f); };

    {
        SCOPED_TRACE ("normal");
        const auto image = snapshot();
        EXPECT_TRUE (isColour (image.getPixelAt (expectedClose.getCentreX(), expectedClose.getCentreY()), red));

        // The title text and icon would be drawn here; the picture is all there is.
        for (int x = titleBar.getX(); x < expectedClose.getX() - 1; x += 3)
            for (int y = titleBar.getY(); y < titleBar.getBottom(); y += 3)
                ASSERT_TRUE (isColour (image.getPixelAt (x, y), blue)) << x << ", " << y;
    }

    // Both buttons exist but get no bounds, so they take no room in the title bar.
    for (auto* other : { window.getMinimiseButton(), window.getMaximiseButton() })
    {
        ASSERT_NE (other, nullptr);
        EXPECT_TRUE (other->getBounds().isEmpty()) << other->getName() << " has no place in the title bar";
    }

    {
        SCOPED_TRACE ("pointer over the close button");
        close->setState (juce::Button::buttonOver);
        const auto image = snapshot();
        EXPECT_TRUE (isColour (image.getPixelAt (expectedClose.getCentreX(), expectedClose.getCentreY()), lime));
    }

    window.setLookAndFeel (nullptr);
}
