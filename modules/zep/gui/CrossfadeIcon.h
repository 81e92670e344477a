/*
    CrossfadeIcon: an icon that cross-fades between two drawings by a value: the first drawing
    shows at full strength when the value is at the top of its range, the second at the
    bottom. It keeps its own juce::Value referring to the caller's, so it never points at a
    Value that is gone.

    Owned by its parent component. Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CrossfadeIcon : public juce::Component,
                      private juce::Value::Listener
{
public:
    CrossfadeIcon (const juce::Value& valueToFollow,
                   juce::NormalisableRange<double> rangeOfValue,
                   std::unique_ptr<juce::Drawable> drawingAtTop,
                   std::unique_ptr<juce::Drawable> drawingAtBottom);
    ~CrossfadeIcon() override;

    /** The strength of the first drawing, 0 to 1, for a value: its place in the range. An
        empty range gives 1 at or above its end and 0 below; a value that is no number, 0. */
    static double strengthOfFirst (double value, const juce::NormalisableRange<double>& range);

    void paint (juce::Graphics& g) override;

private:
    void valueChanged (juce::Value&) override;

    juce::Value value;
    juce::NormalisableRange<double> range;
    std::unique_ptr<juce::Drawable> first;
    std::unique_ptr<juce::Drawable> second;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossfadeIcon)
};
