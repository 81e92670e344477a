/*
 * Tests WaitingOverlay: the layout it computes for a size, how its three rings step on each
 * advance and wrap, showing and hiding from the message thread and from another thread, that work
 * posted for a deleted overlay writes nothing, and what it paints. The pixel tests find rings and
 * logo by their colours in renders and measure the rings' distances from the centre. Posted work
 * is awaited by pumping the message loop until a condition holds.
 */
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "WaitingOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

using Zepsonic::WaitingOverlay;

namespace
{
// The grey of the outer ring and the light grey the logo shows at the centre of a 91-pixel
// overlay.
const juce::Colour outerRingColour{ 0xff7f7f7f };
const juce::Colour logoColour{ 0xffdddddd };
} // namespace

TEST (WaitingOverlay, LayoutTable)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<float> square;
        juce::Rectangle<int> textArea;
    };

    // The square is centred with margins of 10 and its side is capped at 110: 91 - 20 = 71; for
    // 300 x 200, (300 - 110) / 2 = 95 and (200 - 110) / 2 = 45; for 200 x 40 the height leaves 40
    // - 20 = 20.
    const Case cases[] = {
        { 91, 91, { 10.0f, 10.0f, 71.0f, 71.0f }, { 0, 83, 91, 91 } },        // the install page's spinner
        { 300, 200, { 95.0f, 45.0f, 110.0f, 110.0f }, { 0, 171, 300, 200 } }, // the square stops at 110
        { 200, 40, { 90.0f, 10.0f, 20.0f, 20.0f }, { 0, 33, 200, 40 } },      // text kept inside the height
    };

    for (const auto& c : cases)
    {
        const auto layout = WaitingOverlay::computeLayout (c.width, c.height);
        EXPECT_EQ (layout.square, c.square) << c.width << " x " << c.height;
        EXPECT_EQ (layout.textArea, c.textArea) << c.width << " x " << c.height;
    }

    EXPECT_FLOAT_EQ (WaitingOverlay::computeLayout (91, 91).textHeight, 7.28f);
    EXPECT_FLOAT_EQ (WaitingOverlay::computeLayout (300, 400).textHeight, 16.0f);
}

// Per advance the outer ring loses 0.075 and the middle and inner rings gain 0.055 and 0.03; the
// outer ring's first tick takes it from 0 to exactly a full turn.
TEST (WaitingOverlay, RingsStepByTheirMinimumSpeedsAndWrapAround)
{
    WaitingOverlay overlay;
    // 2π as a float.
    constexpr float fullTurn = 6.2831855f;

    overlay.advance();
    EXPECT_FLOAT_EQ (overlay.getAngles()[0], fullTurn) << "the outer ring turns back from 0 to a full turn";
    EXPECT_FLOAT_EQ (overlay.getAngles()[1], 0.055f);
    EXPECT_FLOAT_EQ (overlay.getAngles()[2], 0.03f);

    overlay.advance();
    EXPECT_FLOAT_EQ (overlay.getAngles()[0], fullTurn - 0.075f);
    EXPECT_FLOAT_EQ (overlay.getAngles()[1], 0.11f);
    EXPECT_FLOAT_EQ (overlay.getAngles()[2], 0.06f);

    // Together with the two above, this makes 115 advances.
    for (int tick = 2; tick < 115; ++tick)
        overlay.advance();

    // 114 x 0.055 = 6.27 is short of a full turn and 115 x 0.055 = 6.325 passes it; the angle
    // comes back as 0, not as the excess of about 0.042.
    EXPECT_FLOAT_EQ (overlay.getAngles()[1], 0.0f) << "the middle ring passes a full turn at tick 115 and starts again";
}

TEST (WaitingOverlay, ShowAndHideOnTheMessageThreadAndFromAnother)
{
    WaitingOverlay overlay;
    // Before any show the overlay reports dimming; a show sets it from its second argument.
    EXPECT_TRUE (overlay.isDimmingBackground());
    EXPECT_FALSE (overlay.isTurning());

    // On the message thread show takes effect at once.
    overlay.show ("Installing", false);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.isTurning());
    EXPECT_EQ (overlay.getText(), "Installing");
    EXPECT_FALSE (overlay.isDimmingBackground());

    overlay.hide();
    EXPECT_TRUE (overlay.isVisible()) << "hide is always posted";
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return !overlay.isVisible(); }));
    EXPECT_FALSE (overlay.isTurning());
    EXPECT_TRUE (overlay.getText().isEmpty());

    // Off the message thread show only posts, so the overlay stays hidden until the loop runs the
    // work.
    std::thread other ([&]
                       { overlay.show ("From elsewhere", true); });
    other.join();
    EXPECT_FALSE (overlay.isVisible()) << "show from another thread only posts";
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return overlay.isVisible(); }));
    EXPECT_EQ (overlay.getText(), "From elsewhere");
    EXPECT_TRUE (overlay.isDimmingBackground());
}

// The hide and the show below are both posted, and the overlay is destroyed before the message
// loop runs either of them.
TEST (WaitingOverlay, WorkPostedForADeletedOverlayDoesNothing)
{
    // The overlay lives in storage of the test's own, so that once it is gone any write into
    // its old place shows in the bytes.
    alignas (WaitingOverlay) unsigned char storage[sizeof (WaitingOverlay)];
    auto* overlay = new (storage) WaitingOverlay();
    overlay->hide();

    std::thread other ([&]
                       { overlay->show ("late", true); });
    other.join();

    // The object was built into the array with placement new, so it is destroyed explicitly, not
    // deleted.
    overlay->~WaitingOverlay();
    constexpr unsigned char pattern = 0x5a;
    std::memset (storage, pattern, sizeof (storage));

    // Posted work runs in order: once this marker has run, the hide and the show have too.
    bool markerRan = false;
    // The message queue runs posted work in order, so this marker runs after the hide and the show
    // posted above.
    juce::MessageManager::callAsync ([&]
                                     { markerRan = true; });
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return markerRan; }));

    const auto untouched = std::all_of (std::begin (storage), std::end (storage), [] (unsigned char b)
                                        { return b == pattern; });
    EXPECT_TRUE (untouched) << "the posted hide or show wrote into the deleted overlay";
}

namespace
{
/** The mean distance from centre of the pixels drawn solidly in colour, and its largest
    departure from that mean. */
struct RingMeasure
{
    int pixels = 0;
    double meanRadius = 0.0;
    double largestDeparture = 0.0;
};

// Collects the distance from centre of every fully opaque pixel within 6 of colour, measured from
// the pixel's middle, hence the 0.5 offsets; the jmax keeps an empty set from dividing by zero and
// leaves the mean at 0.
RingMeasure measureRing (const juce::Image& image, juce::Colour colour, juce::Point<float> centre)
{
    juce::Array<double> distances;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255 && guitest::near (pixel, colour, 6))
                distances.add (centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }));

    RingMeasure measure;
    measure.pixels = distances.size();

    for (auto d : distances)
        measure.meanRadius += d / (double) juce::jmax (1, distances.size());

    for (auto d : distances)
        measure.largestDeparture = juce::jmax (measure.largestDeparture, std::abs (d - measure.meanRadius));

    return measure;
}
} // namespace

TEST (WaitingOverlay, RingsAreConcentricAboutTheCentreAtEveryAngle)
{
    struct Ring
    {
        const char* name;
        juce::Colour colour;
        double radius; // 47, 39 and 30 view-box units in a 71-pixel square
    };

    const Ring rings[] = {
        { "outer", juce::Colour (0xff7f7f7f), 27.5 },
        { "middle", juce::Colour (0xff545454), 22.8 },
        { "inner", juce::Colour (0xff353535), 17.5 },
    };

    WaitingOverlay overlay;
    overlay.setSize (91, 91);
    overlay.setLogo (nullptr);
    overlay.show ({}, false);

    // The second render comes after 37 advances, so the rings are checked at two different angles.
    for (const int ticks : { 0, 37 })
    {
        for (int tick = 0; tick < ticks; ++tick)
            overlay.advance();

        const auto image = guitest::render (overlay);

        for (const auto& ring : rings)
        {
            // 45.5 is the middle of the 91-pixel overlay.
            const auto measure = measureRing (image, ring.colour, { 45.5f, 45.5f });
            EXPECT_GT (measure.pixels, 40) << ring.name << " after " << ticks << " ticks";
            EXPECT_NEAR (measure.meanRadius, ring.radius, 0.6) << ring.name << " after " << ticks << " ticks";
            EXPECT_LT (measure.largestDeparture, 1.8) << ring.name << " after " << ticks << " ticks: a ring off the centre spreads";
        }
    }
}

TEST (WaitingOverlay, PaintsRingsLogoTextAndDimming)
{
    WaitingOverlay overlay;
    overlay.setSize (91, 91);
    overlay.show ({}, false);

    const auto plain = guitest::render (overlay);
    // show with no text and false leaves no dimming, as the corner check below expects.
    EXPECT_GT (guitest::countPixels (plain, outerRingColour, 6), 20) << "the outer ring";
    EXPECT_TRUE (guitest::near (plain.getPixelAt (45, 45), logoColour, 6)) << "the logo in the centre";
    EXPECT_TRUE (guitest::near (plain.getPixelAt (2, 2), juce::Colours::transparentBlack)) << "no dimming";

    for (int tick = 0; tick < 10; ++tick)
        overlay.advance();

    const auto turned = guitest::render (overlay);
    // With no tolerance the exact counts differ once the rings have turned, as anti-aliasing
    // changes along with the angle.
    EXPECT_NE (guitest::countPixels (turned, outerRingColour, 0), guitest::countPixels (plain, outerRingColour, 0))
        << "the rings have moved";

    overlay.setLogo (nullptr);
    EXPECT_FALSE (overlay.hasLogo());
    EXPECT_EQ (guitest::countPixels (guitest::render (overlay), logoColour, 6), 0);

    overlay.setSize (200, 200);
    overlay.show ("Please wait", true);
    const auto dimmed = guitest::render (overlay);
    const auto corner = dimmed.getPixelAt (2, 2);
    // The corner's alpha is 255 - (255 - 26) x (255 - 166) / 255, about 175.
    EXPECT_NEAR (corner.getAlpha(), 175, 3) << "white at alpha 26, then black at alpha 166";
    EXPECT_LT (corner.getRed(), 40);

    const auto layout = WaitingOverlay::computeLayout (200, 200);
    // Only the top of the text area, textHeight plus 2 rows, is searched for the text.
    const auto textBand = dimmed.getClippedImage (layout.textArea.withHeight (static_cast<int> (layout.textHeight) + 2));
    EXPECT_GT (guitest::countPixels (textBand, juce::Colours::white, 60), 5) << "white text below the rings";
}
