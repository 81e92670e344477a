/*
 * Checks the embedded drawings and the tray icon bitmap. Each SVG is parsed with JUCE, measured,
 * and rendered ten times larger so that colours can be sampled at chosen points. The icon PNG is
 * scanned pixel by pixel for the extent of what it draws. The two helpers in the anonymous
 * namespace serve both drawing tests, and probe points are given in drawing units and multiplied
 * by the same scale the render uses.
 */
#include "HubTrayImages.h"
#include "PartiscopeAssets.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using traywidgetstest::isNear;
using traywidgetstest::pixelAt;

namespace
{
// Magnification used by drawScaled and by every probe, so a point at (6, 3) in drawing units is
// read from pixel (60, 30).
constexpr int scale = 10;

juce::Image drawScaled (const juce::Drawable& drawable, juce::Rectangle<float> size)
{
    // Sizes are rounded after scaling, so a 5.71641421 by 10.6562731 chevron becomes a 57 by 107
    // image; the final true clears it to transparent, which the empty-point checks rely on.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (size.getWidth() * scale), juce::roundToInt (size.getHeight() * scale), true);
    juce::Graphics g (image);
    // stretchToFit maps the drawing's own bounds onto the whole image, so each axis scales on its
    // own when the requested area's proportions differ from the drawing's.
    drawable.drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    return image;
}

juce::Colour withOpacity (juce::uint32 rgb, float opacity)
{
    // Builds the expected colour from a 24-bit rgb value and a fractional opacity; for example
    // 0xFFFFFF at 0.75327846 gives white with an alpha of about 192.
    return juce::Colour (0xFF000000 | rgb).withAlpha (opacity);
}

// Every embedded drawing: its size, and its colour at a point inside its main shape and at a
// point it leaves empty.
TEST (EmbeddedImages, EachDrawingHasItsSizeAndColours)
{
    struct Case
    {
        const char* name;
        const char* data;
        int size;
        juce::Rectangle<float> bounds; // of what is drawn: JUCE measures the shapes, not the view box
        // Probe points are in the units of the area the drawing is rendered into, before scaling.
        juce::Point<float> inside;
        juce::Colour insideColour;
        // A point the drawing leaves uncovered, whose pixel must have zero alpha.
        juce::Point<float> empty;
    };

    // The sizes JUCE is expected to report for the boxes, the close crosses and the chevrons; the
    // bounds checks allow 0.01 either way.
    const juce::Rectangle<float> box (12.0f, 12.0f), cross (12.85f, 12.85f), chevron (5.71641421f, 10.6562731f);
    const juce::Point<float> boxFill (6.0f, 3.0f), boxCorner (0.2f, 0.2f), crossCentre (9.5f, 9.5f), crossGap (9.5f, 3.0f),
        chevronBody (4.6f, 5.33f), chevronGap (0.6f, 5.33f);

    const Case cases[] = {
        { "checkbox", PartiscopeAssets::checkbox_svg, PartiscopeAssets::checkbox_svgSize, box, boxFill, withOpacity (0xEFF0F1, 0.07f), boxCorner },
        { "checkboxSelected", PartiscopeAssets::checkboxSelected_svg, PartiscopeAssets::checkboxSelected_svgSize, box, boxFill, juce::Colour (0xFF3281F0), boxCorner },
        { "checkboxLight", PartiscopeAssets::checkboxLight_svg, PartiscopeAssets::checkboxLight_svgSize, box, boxFill, juce::Colours::transparentBlack, boxCorner },
        { "checkboxSelectedLight", PartiscopeAssets::checkboxSelectedLight_svg, PartiscopeAssets::checkboxSelectedLight_svgSize, box, boxFill, juce::Colour (0xFF0091FF), boxCorner },
        { "checkboxSelectedGreen", PartiscopeAssets::checkboxSelectedGreen_svg, PartiscopeAssets::checkboxSelectedGreen_svgSize, box, boxFill, juce::Colour (0xFF269C6E), boxCorner },
        { "closeIcon", PartiscopeAssets::closeIcon_svg, PartiscopeAssets::closeIcon_svgSize, cross, crossCentre, withOpacity (0xFFFFFF, 0.75327846f), crossGap },
        { "closeIconOver", PartiscopeAssets::closeIconOver_svg, PartiscopeAssets::closeIconOver_svgSize, cross, crossCentre, withOpacity (0xFFFFFF, 0.903762091f), crossGap },
        { "moreArrow", BinaryData::moreArrow_svg, BinaryData::moreArrow_svgSize, chevron, chevronBody, juce::Colour (0xFF9A9A9A), chevronGap },
        { "moreArrowDark", BinaryData::moreArrowDark_svg, BinaryData::moreArrowDark_svgSize, chevron, chevronBody, juce::Colour (0xFFC3C3C3), chevronGap },
        { "moreArrowOver", BinaryData::moreArrowOver_svg, BinaryData::moreArrowOver_svgSize, chevron, chevronBody, withOpacity (0xFFFFFF, 0.423541302f), chevronGap },
        { "moreArrowDarkOver", BinaryData::moreArrowDarkOver_svg, BinaryData::moreArrowDarkOver_svgSize, chevron, chevronBody, juce::Colours::white, chevronGap },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto drawable = juce::Drawable::createFromImageData (c.data, (size_t) c.size);
        ASSERT_NE (drawable, nullptr);

        const auto bounds = drawable->getDrawableBounds();
        EXPECT_NEAR (bounds.getWidth(), c.bounds.getWidth(), 0.01f);
        EXPECT_NEAR (bounds.getHeight(), c.bounds.getHeight(), 0.01f);

        // Close crosses are rendered into a 19 by 19 area rather than their measured 12.85, so
        // their probe points sit in that frame, where (9.5, 9.5) is its centre. The crosses are
        // picked by their bounds value, so any case sharing 12.85 by 12.85 would be drawn the same
        // way.
        const auto image = drawScaled (*drawable, c.bounds == cross ? juce::Rectangle<float> (19.0f, 19.0f) : c.bounds);
        // Rounds the scaled probe point to the nearest pixel, so (4.6, 5.33) reads pixel (46, 53).
        const auto at = [&image] (juce::Point<float> p)
        { return pixelAt (image, juce::roundToInt (p.x * scale), juce::roundToInt (p.y * scale)); };
        // The colour must be within isNear's tolerance of 4; on failure the sampled colour is
        // printed with its alpha.
        EXPECT_TRUE (isNear (at (c.inside), c.insideColour, 4)) << at (c.inside).toDisplayString (true);
        // The empty point must be fully transparent, with no tolerance.
        EXPECT_EQ (at (c.empty).getAlpha(), 0);
    }
}

// The ticked boxes carry a white tick; the unticked ones none.
TEST (EmbeddedImages, TickedBoxesShowAWhiteTick)
{
    struct Case
    {
        const char* name;
        const char* data;
        int size;
        bool ticked;
    };

    const Case cases[] = { { "checkbox", PartiscopeAssets::checkbox_svg, PartiscopeAssets::checkbox_svgSize, false },
                           { "checkboxLight", PartiscopeAssets::checkboxLight_svg, PartiscopeAssets::checkboxLight_svgSize, false },
                           { "checkboxSelected", PartiscopeAssets::checkboxSelected_svg, PartiscopeAssets::checkboxSelected_svgSize, true },
                           { "checkboxSelectedLight", PartiscopeAssets::checkboxSelectedLight_svg, PartiscopeAssets::checkboxSelectedLight_svgSize, true },
                           { "checkboxSelectedGreen", PartiscopeAssets::checkboxSelectedGreen_svg, PartiscopeAssets::checkboxSelectedGreen_svgSize, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto drawable = juce::Drawable::createFromImageData (c.data, (size_t) c.size);
        ASSERT_NE (drawable, nullptr);
        // All five boxes render at 12 by 12, which gives 120 by 120 pixels; the tick probe (56,
        // 84) is drawing point (5.6, 8.4).
        const auto image = drawScaled (*drawable, { 12.0f, 12.0f });

        // The corner of the tick, where its two arms meet.
        EXPECT_EQ (isNear (pixelAt (image, 56, 84), juce::Colours::white, 4), c.ticked);
    }
}

TEST (EmbeddedImages, StatusItemIconIsAGreyShapeOnATransparentSquare)
{
    const auto icon = juce::ImageCache::getFromMemory (BinaryData::hubTrayIcon_png, BinaryData::hubTrayIcon_pngSize);
    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getWidth(), 1024);
    EXPECT_EQ (icon.getHeight(), 1024);
    EXPECT_TRUE (icon.hasAlphaChannel());

    // Drawn within (82, 82) to (941, 941), in one opaque grey.
    juce::Rectangle<int> drawn;
    // Visits every pixel and grows the bounding box of those with nonzero alpha; the first hit
    // seeds the box so the empty starting rectangle at the origin never widens it.
    for (int y = 0; y < 1024; y += 1)
        for (int x = 0; x < 1024; x += 1)
            if (icon.getPixelAt (x, y).getAlpha() > 0)
                drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });

    // leftTopRightBottom makes right and bottom exclusive, so the last drawn column and row are
    // 940.
    EXPECT_EQ (drawn, juce::Rectangle<int>::leftTopRightBottom (82, 82, 941, 941));
    // A point on the left part of the shape, compared exactly rather than with a tolerance.
    EXPECT_EQ (icon.getPixelAt (100, 512), juce::Colour (0xFF7E7E7E));
}

} // namespace
