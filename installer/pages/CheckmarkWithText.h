/*
    CheckmarkWithText: a round check mark with a label, the installer's check box (the object
    rows, the OpenGL option and "I agree"). Clicking toggles it. Disabled (itself or through a
    parent) it shows a grey dash instead of the mark, whatever its state. Its label always
    starts 55 pixels from the left edge of the parent, wherever the box itself sits.

    Owned by its page; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CheckmarkWithText : public juce::ToggleButton
{
public:
    explicit CheckmarkWithText (const juce::String& text);

    const juce::String& getLabel() const noexcept { return text; }

    /** Where the label goes in a box at parentX with this size: it starts at 55 in the parent. */
    static juce::Rectangle<int> getLabelArea (int parentX, int width, int height);

    static constexpr juce::uint32 markColour = 0xFF0B53F6;
    static constexpr juce::uint32 dashColour = 0xFFD3D3D3;
    static constexpr juce::uint32 labelColour = 0xFFFDFEFE;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckmarkWithText)
};
