/*
    LogText: a framed list of text lines (the install log and the result page's error list).
    Each 20 pixels of height hold one row; when painted with more lines than rows, the oldest
    lines are dropped for good. A line wider than the text width wraps and takes further rows.

    Owned by its page; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LogText : public juce::Component
{
public:
    LogText() = default;

    /** Appends the line and repaints. */
    void addLine (const juce::String& line);

    const juce::StringArray& getLines() const noexcept { return lines; }

    static constexpr int rowHeight = 20;
    static constexpr int firstBaseline = 18;
    static constexpr int textInset = 7;
    static constexpr juce::uint32 frameColour = 0xFF4C586E;

    /** How many lines a log of this height keeps: one per 20 pixels. A log lower than one row
        keeps every line (it shows none of them until it grows). */
    static int getLineBudget (int height);

    /** The rows a line of this drawn width takes in a log this wide: one, and one more for each
        full text width (width less 14) it spans. A log 14 pixels wide or less has no text width:
        every line takes one row. */
    static int getRowsForLine (float lineWidth, int width);

    void paint (juce::Graphics& g) override;

private:
    juce::StringArray lines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogText)
};
