/*
    SelectPathButton: the small button right of an object row that asks for another install
    folder. It shows its hover drawing while the mouse is over it and its normal drawing
    otherwise; pressing shows no other state. The click handler is the owner's (onClick).

    Owned by its page; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SelectPathButton : public juce::Button
{
public:
    SelectPathButton();

    /** The bounds reduced by 0.34 of the height on every side, never below 0 wide or high. */
    static juce::Rectangle<float> getDrawingArea (juce::Rectangle<int> bounds);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    std::unique_ptr<juce::Drawable> normal, hover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectPathButton)
};
