/*
    ExpandButtonLAF: draws a ChildItem's expand toggle as a caret pointing right (collapsed)
    or down (expanded), with no text and no background.

    Owned by its ChildItem, which detaches its button before destroying it. Message thread.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace Zepsonic::ValueTreeUI
{

class ExpandButtonLAF : public juce::LookAndFeel_V4
{
public:
    ExpandButtonLAF();

    void drawToggleButton (juce::Graphics& g,
                           juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

private:
    std::array<std::unique_ptr<juce::Drawable>, 2> carets; // 0 collapsed, 1 expanded

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpandButtonLAF)
};

} // namespace Zepsonic::ValueTreeUI
