/*
 * Stores a row's text and highlight flag, repainting whenever a setter changes either.
 */
#include "TextRow.h"

TextRow::TextRow (const juce::String& textToShow)
    : text (textToShow)
{
}

void TextRow::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

void TextRow::setHighlighted (bool shouldBeHighlighted)
{
    highlighted = shouldBeHighlighted;
    repaint();
}

void TextRow::paint (juce::Graphics& g)
{
    if (highlighted)
        g.fillAll (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x1a)));

    g.setColour (juce::Colours::white);
    // The font is as tall as the row; the text is inset 2 pixels on each side, its width held at 0
    // for rows narrower than 4.
    g.setFont (juce::Font (static_cast<float> (getHeight())));
    g.drawText (text, juce::Rectangle<int> (2, 0, juce::jmax (getWidth() - 4, 0), getHeight()), juce::Justification::centredLeft, true);
}
