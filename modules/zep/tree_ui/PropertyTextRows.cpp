/*
 * Lays out the property fields one under another, 15 pixels each, to the right of a name column
 * sized to the longest name, and paints each name right-aligned before its field.
 */
#include "PropertyTextRows.h"

namespace
{
// That is 13.5 pixels for a 15-pixel row.
constexpr float nameFontHeight = 0.9f * static_cast<float> (PropertyTextRows::rowHeight);
constexpr int nameMargin = 9;         // 3 before the name, 6 between the name and its editor
constexpr int widestNameColumn = 160; // longer names are cut with an ellipsis
} // namespace

void PropertyTextRows::clearRows()
{
    editors.clear();
    names.clear();
    nameColumnWidth = 0;
}

void PropertyTextRows::addRow (const juce::String& name, std::unique_ptr<juce::TextEditor> editor)
{
    addAndMakeVisible (*editor);
    editors.add (editor.release());
    names.add (name);
    updateNameColumnWidth();
}

// The column fits the widest name, up to a limit.
void PropertyTextRows::updateNameColumnWidth()
{
    const juce::Font font (nameFontHeight);
    float widest = 0.0f;

    for (const auto& name : names)
        widest = juce::jmax (widest, font.getStringWidthFloat (name));

    // A widest name of 50.2 pixels gives 51 + 9 = 60; a name of 151 pixels or more is capped at
    // 160.
    nameColumnWidth = juce::jmin (static_cast<int> (std::ceil (widest)) + nameMargin, widestNameColumn);
}

void PropertyTextRows::resized()
{
    int y = 0;

    for (auto* editor : editors)
    {
        const auto x = juce::jmin (getWidth(), nameColumnWidth);
        // Rows past the bottom shrink: a height of 40 with three rows gives 15, 15 and 10.
        const auto h = juce::jmin (rowHeight, juce::jmax (getHeight() - y, 0));
        editor->setBounds (x, y, getWidth() - x, h);
        y += h;
    }
}

void PropertyTextRows::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);

    for (int i = 0; i < editors.size(); ++i)
    {
        const auto bounds = editors.getUnchecked (i)->getBounds();
        // The font follows the row's actual height, so a shortened row gets a smaller name.
        g.setFont (juce::Font (0.9f * static_cast<float> (bounds.getHeight())));
        g.drawText (names[i], 3, bounds.getY(), juce::jmax (bounds.getX() - 6, 0), bounds.getHeight(), juce::Justification::right, true);
    }
}
