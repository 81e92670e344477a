/*
 * Paints the "Load more..." row as an outlined box holding its label.
 */
#include "PaginationButton.h"

namespace Zepsonic::ValueTreeUI
{

PaginationButton::PaginationButton (juce::ValueTree firstChildNotListed, juce::ValueTree parentNode, int depthOfRow)
    : Item (depthOfRow),
      child (std::move (firstChildNotListed)),
      parent (std::move (parentNode))
{
}

void PaginationButton::paint (juce::Graphics& g)
{
    // Width 200 gives an inner width of 190 and a left edge of 28, so the outline runs from 28 to
    // the right edge and the text starts at 33.
    const auto innerWidth = juce::jmax (getWidth() - 10, 0);
    const auto left = juce::jmin (innerWidth, 28);
    const auto height = juce::jmax (getHeight(), 0);

    g.setColour (juce::Colour (0xffffffff));
    g.drawRect (left, 0, juce::jmax (innerWidth - left + 10, 0), height, 1);
    g.setFont (font);
    g.drawText ("Load more...", left + 5, 0, innerWidth - left, height, juce::Justification::centredLeft, true);
}

} // namespace Zepsonic::ValueTreeUI
