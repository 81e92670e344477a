/*
 * Paints the popup's buttons: a blue rounded fill with 5-pixel corners while highlighted or
 * pressed, then the label in bold 14-pixel text, white on dark and black on light;
 * getTrayButtonArea gives the inset area a button passes in.
 */
#include "PaintTrayButton.h"

#include "Appearance.h"
#include "PartiscopeColours.h"
#include "PartiscopeFonts.h"

namespace Quorvane
{

void PaintTrayButton (juce::Graphics& g,
                      juce::Rectangle<float> area,
                      bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown,
                      const juce::String& text)
{
    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
    {
        g.setColour (juce::Colour (Partiscope::Colours::blue));
        g.fillRoundedRectangle (area, 5.0f);
    }

    auto font = Partiscope::Fonts::RobotoMedium();
    font.setHeight (14.0f);
    font.setBold (true);

    g.setFont (font);
    g.setColour (StatusBar::Appearance::isDark() ? juce::Colours::white : juce::Colours::black);

    // The label keeps 8 pixels off each side: a 200-wide area gives text 184 wide, and an area
    // under 16 wide gives zero width rather than a negative one.
    const juce::Rectangle<float> textArea (area.getX() + 8.0f,
                                           area.getY(),
                                           juce::jmax (0.0f, area.getWidth() - 16.0f),
                                           area.getHeight());
    g.drawText (text, textArea, juce::Justification::centredLeft, true);
}

juce::Rectangle<float> getTrayButtonArea (juce::Rectangle<float> bounds) noexcept
{
    // Bounds of 0,0,214x23 give 7,1,200x21.
    return { bounds.getX() + 7.0f,
             bounds.getY() + 1.0f,
             juce::jmax (0.0f, bounds.getWidth() - 14.0f),
             juce::jmax (0.0f, bounds.getHeight() - 2.0f) };
}

} // namespace Quorvane
