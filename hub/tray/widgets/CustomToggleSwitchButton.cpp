/*
 * Paints one switch segment. While its toggle state is on, it draws a blue rounded fill inset 1.3
 * px, half transparent when disabled. It then draws its text centred, in a font scaled to its
 * height.
 */
#include "CustomToggleSwitchButton.h"

#include "PartiscopeColours.h"
#include "PartiscopeFonts.h"

namespace Quorvane
{

CustomToggleSwitchButton::CustomToggleSwitchButton (const juce::String& optionText)
    : juce::Button (optionText)
{
    setButtonText (optionText);
}

juce::Font CustomToggleSwitchButton::getLabelFont() const
{
    // Example: a 20-high segment draws its label at height 12.
    return Partiscope::Fonts::RobotoBold().withHeight (0.6f * (float) getHeight());
}

bool CustomToggleSwitchButton::isEnabledWithParents() const
{
    // isEnabled() is false as soon as the segment or any of its parents is disabled.
    return isEnabled();
}

void CustomToggleSwitchButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto enabled = isEnabledWithParents();

    if (getToggleState() && h > 0.0f)
    {
        const auto blue = enabled ? Partiscope::Colours::blue : Partiscope::Colours::blue.withAlpha ((juce::uint8) 0x80);
        g.setColour (blue);
        // The corner radius shrinks with the inset: at h 20 it is 6 × 17.4 / 20 ≈ 5.2. The h > 0
        // check above keeps this division defined.
        g.fillRoundedRectangle (1.3f, 1.3f, juce::jmax (0.0f, w - 2.6f), juce::jmax (0.0f, h - 2.6f), 6.0f * (h - 2.6f) / h);
    }

    g.setColour (enabled ? Partiscope::Colours::TextColourActive : Partiscope::Colours::TextColourInactive);
    g.setFont (getLabelFont());
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

} // namespace Quorvane
