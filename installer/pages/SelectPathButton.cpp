/*
 * Draws one of two carried drawings, chosen by whether the mouse is over the button, inside an
 * area inset from the bounds.
 */
#include "installer/pages/SelectPathButton.h"

#include "installer/pages/InstallerAssets.h"

SelectPathButton::SelectPathButton()
    : juce::Button ("SelectPathButton"),
      normal (InstallerAssets::getDrawable (InstallerAssets::destChooseNormal)),
      hover (InstallerAssets::getDrawable (InstallerAssets::destChooseHover))
{
}

juce::Rectangle<float> SelectPathButton::getDrawingArea (juce::Rectangle<int> bounds)
{
    // A 30 by 30 button is inset 10.2 on every side, leaving 9.6 by 9.6; one 20 wide and 40 high
    // drops to 0 wide.
    const auto inset = 0.34f * (float) bounds.getHeight();
    const auto area = bounds.toFloat();
    return { area.getX() + inset,
             area.getY() + inset,
             juce::jmax (0.0f, area.getWidth() - 2.0f * inset),
             juce::jmax (0.0f, area.getHeight() - 2.0f * inset) };
}

void SelectPathButton::paintButton (juce::Graphics& g, bool, bool)
{
    auto* drawing = isOver() ? hover.get() : normal.get();

    if (drawing != nullptr)
        drawing->drawWithin (g, getDrawingArea (getLocalBounds()), juce::RectanglePlacement::centred, 1.0f);
}
