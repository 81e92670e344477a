/*
 * Draws a toggle button as a round mark, or as a dash when disabled. Its label is placed in the
 * parent's coordinates, so labels line up across boxes at different positions.
 */
#include "installer/pages/CheckmarkWithText.h"

#include "installer/pages/InstallerFonts.h"

CheckmarkWithText::CheckmarkWithText (const juce::String& textToShow)
    : text (textToShow)
{
}

juce::Rectangle<int> CheckmarkWithText::getLabelArea (int parentX, int width, int height)
{
    // A box at parentX 40 that is 200 wide and 30 high gets {15, 0, 195, 30}. Its left edge lands
    // at 40 + 15 = 55 in the parent, and its right edge stays at the box's own right edge.
    return { 55 - parentX, 0, width + parentX - 55, height };
}

void CheckmarkWithText::paintButton (juce::Graphics& g, bool, bool)
{
    const auto h = (float) getHeight();

    if (isEnabled())
    {
        g.setColour (juce::Colour (markColour));
        // The circle is inset 5 pixels and sized h - 10, clamped so that a box under 10 pixels
        // high gets a zero-size circle rather than a negative one.
        const auto side = juce::jmax (0.0f, h - 10.0f);
        const juce::Rectangle<float> circle (5.0f, 5.0f, side, side);
        g.drawEllipse (circle, 1.0f);

        if (getToggleState())
            g.fillEllipse (circle);
    }
    else
    {
        g.setColour (juce::Colour (dashColour));
        g.drawLine (0.27f * h, 0.5f * h, 0.73f * h, 0.5f * h, 2.0f);
    }

    g.setColour (juce::Colour (labelColour));
    g.setFont (InstallerFonts::checkmarkFont().withHeight (0.95f * h));
    g.drawText (text, getLabelArea (getX(), getWidth(), getHeight()), juce::Justification::centredLeft, true);
}
