/*
 * Paints a framed text button with an optional icon left of centre. When the button is disabled,
 * the frame, text and icon are all drawn at half opacity.
 */
#include "installer/pages/InstallButton.h"

#include "installer/pages/InstallerAssets.h"
#include "installer/pages/InstallerFonts.h"

InstallButton::InstallButton()
    : juce::Button ("InstallButton"),
      icon (InstallerAssets::getDrawable (InstallerAssets::securityIcon))
{
}

void InstallButton::setText (const juce::String& newText)
{
    text = newText;
    // The repaint shows the new text at once.
    repaint();
}

void InstallButton::deleteIcon()
{
    icon.reset();
    repaint();
}

juce::Rectangle<float> InstallButton::getIconArea (juce::Rectangle<float> drawingBounds, int width, int height)
{
    // For example, a 200 by 50 button centres the drawing's own-size area at (32, 25); drawWithin
    // then fits the drawing into that area.
    return juce::Rectangle<float> (drawingBounds.getWidth(), drawingBounds.getHeight())
        .withCentre ({ 0.16f * (float) width, 0.5f * (float) height });
}

void InstallButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    const auto bounds = getLocalBounds();

    g.setColour (juce::Colour (frameColour).withMultipliedAlpha (alpha));
    g.drawRect (bounds.toFloat(), 2.0f);

    g.setColour (juce::Colour (textColour).withMultipliedAlpha (alpha));
    g.setFont (InstallerFonts::installerBoldFont().withHeight (18.0f));
    g.drawText (text, bounds, juce::Justification::centred, true);

    if (icon != nullptr)
        icon->drawWithin (g, getIconArea (icon->getDrawableBounds(), getWidth(), getHeight()), juce::RectanglePlacement::centred, alpha);
}
