/*
    TextRow: a one-line text row, white text as high as the row, optionally highlighted by a
    faint white background.

    Owned by its parent (usually a VerticalRowList). Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TextRow : public juce::Component
{
public:
    explicit TextRow (const juce::String& textToShow = {});

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    void setHighlighted (bool shouldBeHighlighted);
    bool isHighlighted() const noexcept { return highlighted; }

    void paint (juce::Graphics& g) override;

private:
    juce::String text;
    bool highlighted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextRow)
};
