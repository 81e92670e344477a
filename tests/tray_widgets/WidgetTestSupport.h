#pragma once

// Helpers of the widget tests: the embedded fonts' look-and-feel as the default (as the hub
// installs it), drawing a component into an image without a display, and recording which
// typeface draws each run of glyphs.

#include "EmbeddedTypefaces.h"
#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace traywidgetstest
{

/** One run of glyphs drawn with the same font, in drawing order. */
struct DrawnText
{
    const juce::Typeface* typeface = nullptr;
    float height = 0.0f;
    int numGlyphs = 0;
    juce::Colour colour;
};

/** Paints the component (and its children) into a software image and records the text runs. */
std::vector<DrawnText> recordDrawnText (juce::Component& component);

/** Draws a string with the font into an image and records the text runs. */
std::vector<DrawnText> recordDrawnText (const juce::Font& font, const juce::String& text);

/** The component's own image, as a snapshot of its whole bounds. */
juce::Image render (juce::Component& component);

/** Colour of a pixel, or transparent outside the image. */
juce::Colour pixelAt (const juce::Image& image, int x, int y);

/** True when two colours differ by at most `tolerance` in each channel. */
bool isNear (juce::Colour a, juce::Colour b, int tolerance = 3);

/** Number of pixels in the area whose colour is near `colour`. */
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3);

/** The embedded fonts registered and their look-and-feel the default, as the hub has them,
    and the light appearance, while it lives. */
class TrayLookScope
{
public:
    TrayLookScope();
    ~TrayLookScope();

private:
    Zepsonic::EmbeddedTypefaceLookAndFeel lookAndFeel;
    std::unique_ptr<Zepsonic::ScopedDefaultLookAndFeel> scopedDefault;
};

/** Fixture of the widget tests that need no hub parts: a temporary HOME and the tray's look. */
class WidgetTest : public quorvanetest::TempHomeTest
{
protected:
    TrayLookScope trayLook;
};

/** Runs the message loop briefly, so that posted clicks and value notifications arrive. */
void settle();

} // namespace traywidgetstest
