/*
 * Loads the two caret drawings from embedded SVG data and draws the one that matches the toggle
 * state, centred in the button.
 */
#include "ExpandButtonLAF.h"

#include "ValueTreeUIImages.h"

namespace Zepsonic::ValueTreeUI
{

ExpandButtonLAF::ExpandButtonLAF()
    : carets{ { juce::Drawable::createFromImageData (ValueTreeUIImages::caretRight_svg, ValueTreeUIImages::caretRight_svgSize),
                juce::Drawable::createFromImageData (ValueTreeUIImages::caretDown_svg, ValueTreeUIImages::caretDown_svgSize) } }
{
}

void ExpandButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto& caret = carets[button.getToggleState() ? 1 : 0];

    // A caret whose data could not be parsed is null, and the button then draws nothing.
    if (caret != nullptr)
        caret->drawWithin (g, button.getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

} // namespace Zepsonic::ValueTreeUI
