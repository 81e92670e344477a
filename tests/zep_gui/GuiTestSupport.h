#pragma once

// Helpers of the base library's user-interface tests: rendering a component into an image and
// reading its pixels, solid test pictures, and a window to put components on the desktop.

#include <juce_gui_basics/juce_gui_basics.h>

namespace guitest
{

/** The component painted into an image of its own size, children included. */
juce::Image render (juce::Component& component);

/** A picture of one colour. */
juce::Image solidImage (juce::Colour colour, int width = 10, int height = 10);

/** A drawable rectangle of one colour filling a width x height area. */
std::unique_ptr<juce::Drawable> solidDrawable (juce::Colour colour, float width = 10.0f, float height = 10.0f);

/** True when the colours' channels differ by at most tolerance. */
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 3);

/** Counts the pixels of image within tolerance of colour. */
int countPixels (const juce::Image& image, juce::Colour colour, int tolerance = 3);

/** A window on the desktop holding content (not owned), shown at once. */
class TestWindow : public juce::DocumentWindow
{
public:
    TestWindow (juce::Component& content, int width, int height);
    ~TestWindow() override;

    void closeButtonPressed() override {}
};

} // namespace guitest
