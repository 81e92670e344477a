/*
 * Collects lines and trims them only while painting: the paint pass drops the oldest lines beyond
 * what the current height holds, then draws each one 20 pixels further down per row it wraps to.
 */
#include "installer/pages/LogText.h"

#include "installer/pages/InstallerFonts.h"

void LogText::addLine (const juce::String& line)
{
    lines.add (line);
    repaint();
}

int LogText::getLineBudget (int height)
{
    // A height of 329 gives 16; below 20 the budget is 0, which becomes no limit, so nothing is
    // dropped.
    const auto budget = height / rowHeight;
    return budget > 0 ? budget : std::numeric_limits<int>::max();
}

int LogText::getRowsForLine (float lineWidth, int width)
{
    const auto textWidth = width - 2 * textInset;

    if (textWidth <= 0)
        return 1;

    return 1 + (int) (lineWidth / (float) textWidth);
}

void LogText::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.setColour (juce::Colour (frameColour));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 128));
    const auto font = InstallerFonts::logTextFont().withHeight (14.0f);
    g.setFont (font);

    const auto budget = getLineBudget (getHeight());

    while (lines.size() > budget)
        lines.remove (0);

    auto y = firstBaseline;

    for (const auto& line : lines)
    {
        g.drawMultiLineText (line, textInset, y, w - 2 * textInset, juce::Justification::left, 0.0f);
        y += rowHeight * getRowsForLine (font.getStringWidthFloat (line), w);
    }
}
