/*
 * Draws components without a display and inspects the result through snapshots, pixel lookups with
 * a colour tolerance, and a renderer that records text runs. RecordingRenderer remembers the
 * latest font and fill colour, since drawGlyph receives neither. On each glyph it extends the last
 * run or starts a new one, then passes the call on so the image is still painted. TrayLookScope
 * sets up fonts, the default look-and-feel and the light appearance for its lifetime. settle()
 * pumps the message loop.
 */
#include "WidgetTestSupport.h"

#include "PartiscopeFonts.h"
#include "StatusBarTestHooks.h"

namespace traywidgetstest
{
namespace
{
    // A software renderer that notes the font and fill colour of every glyph it draws.
    class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        RecordingRenderer (const juce::Image& image, std::vector<DrawnText>& runsToFill)
            : juce::LowLevelGraphicsSoftwareRenderer (image), runs (runsToFill)
        {
        }

        void setFont (const juce::Font& newFont) override
        {
            font = newFont;
            juce::LowLevelGraphicsSoftwareRenderer::setFont (newFont);
        }

        void setFill (const juce::FillType& fill) override
        {
            colour = fill.colour;
            juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
        }

        void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            const auto* typeface = font.getTypefacePtr().get();

            // A new run starts whenever the typeface, height or colour changes. OFF and ON in one
            // white bold font make a single run of 5 glyphs; a colour change between them would
            // make two runs.
            if (runs.empty() || runs.back().typeface != typeface || runs.back().height != font.getHeight() || runs.back().colour != colour)
                runs.push_back ({ typeface, font.getHeight(), 0, colour });

            ++runs.back().numGlyphs;
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
        }

    private:
        std::vector<DrawnText>& runs;
        juce::Font font;
        juce::Colour colour;
    };
} // namespace

std::vector<DrawnText> recordDrawnText (juce::Component& component)
{
    std::vector<DrawnText> runs;
    // The image is at least 1 x 1, so a component without a size still has an image to paint into.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    RecordingRenderer renderer (image, runs);
    juce::Graphics g (renderer);
    component.paintEntireComponent (g, true);
    return runs;
}

std::vector<DrawnText> recordDrawnText (const juce::Font& font, const juce::String& text)
{
    std::vector<DrawnText> runs;
    juce::Image image (juce::Image::ARGB, 300, 60, true);
    RecordingRenderer renderer (image, runs);
    juce::Graphics g (renderer);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    // Text wider than 300 px is shortened with an ellipsis, so the run then counts fewer glyphs
    // than the string has.
    g.drawText (text, 0, 0, 300, 60, juce::Justification::centredLeft, true);
    return runs;
}

juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    // Points outside the image read as transparent black, so countPixelsNear may take an area that
    // reaches past the image.
    if (!image.getBounds().contains (x, y))
        return juce::Colours::transparentBlack;

    return image.getPixelAt (x, y);
}

bool isNear (juce::Colour a, juce::Colour b, int tolerance)
{
    // The tolerance is inclusive per channel: with 3, a difference of 3 passes and a difference of
    // 4 fails.
    return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isNear (pixelAt (image, x, y), colour, tolerance))
                ++count;

    return count;
}

TrayLookScope::TrayLookScope()
{
    // Register the embedded faces before anything is looked up by name.
    Partiscope::Fonts::getTypefaces();
    // scopedDefault is declared after lookAndFeel, so it is destroyed before the look-and-feel it
    // was given.
    scopedDefault = std::make_unique<Zepsonic::ScopedDefaultLookAndFeel> (lookAndFeel);
    StatusBar::TestHooks::forceDarkAppearance (false);
}

TrayLookScope::~TrayLookScope()
{
    StatusBar::TestHooks::reset();
}

void settle()
{
    quorvanetest::runMessageLoopFor (20);
}

} // namespace traywidgetstest
