/*
 * Fades between two drawings by a followed value: paint reads the value, maps it into its range as
 * the first drawing's opacity and gives the second the rest; a change only repaints.
 */
#include "CrossfadeIcon.h"

#include <cmath>

CrossfadeIcon::CrossfadeIcon (const juce::Value& valueToFollow,
                              juce::NormalisableRange<double> rangeOfValue,
                              std::unique_ptr<juce::Drawable> drawingAtTop,
                              std::unique_ptr<juce::Drawable> drawingAtBottom)
    : range (std::move (rangeOfValue)),
      first (std::move (drawingAtTop)),
      second (std::move (drawingAtBottom))
{
    value.referTo (valueToFollow);
    value.addListener (this);
}

CrossfadeIcon::~CrossfadeIcon()
{
    value.removeListener (this);
}

double CrossfadeIcon::strengthOfFirst (double v, const juce::NormalisableRange<double>& valueRange)
{
    // A NaN value shows only the second drawing.
    if (std::isnan (v))
        return 0.0;

    // An empty or reversed range has no fraction, so the first drawing shows fully only at or past
    // its end.
    if (!(valueRange.end > valueRange.start))
        return v >= valueRange.end ? 1.0 : 0.0;

    // Clamped first, so a value of 150 in a range of 0 to 100 gives 1, not more.
    return valueRange.convertTo0to1 (juce::jlimit (valueRange.start, valueRange.end, v));
}

void CrossfadeIcon::valueChanged (juce::Value&)
{
    repaint();
}

void CrossfadeIcon::paint (juce::Graphics& g)
{
    const auto strength = static_cast<float> (strengthOfFirst (static_cast<double> (value.getValue()), range));
    const auto area = getLocalBounds().toFloat();

    if (first != nullptr)
        first->drawWithin (g, area, juce::RectanglePlacement::centred, strength);

    if (second != nullptr)
        second->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f - strength);
}
