/*
 * Draws a close icon centred in the button. mouseEnter and mouseExit flip the hovered flag and
 * repaint, which swaps between the normal and hover drawings.
 */
#include "CloseButton.h"

#include "PartiscopeAssets.h"

namespace Quorvane
{

CloseButton::CloseButton()
    : juce::ToggleButton ("CloseButton")
{
    setName ("CloseButton");
    normalDrawable = juce::Drawable::createFromImageData (PartiscopeAssets::closeIcon_svg, (size_t) PartiscopeAssets::closeIcon_svgSize);
    hoverDrawable = juce::Drawable::createFromImageData (PartiscopeAssets::closeIconOver_svg, (size_t) PartiscopeAssets::closeIconOver_svgSize);
}

float CloseButton::getIconEdge (float width, float height, float iconSizeToUse)
{
    // Example: with no icon size, a 30-high button gets a 9.6 edge; an icon size of 16 in a 40 by
    // 12 button is capped to 12.
    return iconSizeToUse > 0.0f ? juce::jmin (width, juce::jmin (height, iconSizeToUse)) : 0.32f * height;
}

void CloseButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void CloseButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void CloseButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto edge = getIconEdge (w, h, iconSize);

    // If the current state's drawable is null, nothing is drawn.
    if (auto* drawable = hovered ? hoverDrawable.get() : normalDrawable.get())
        drawable->drawWithin (g, { (w - edge) / 2.0f, (h - edge) / 2.0f, edge, edge }, iconPlacement, 1.0f);
}

} // namespace Quorvane
