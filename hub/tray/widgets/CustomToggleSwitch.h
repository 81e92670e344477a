/*
    CustomToggleSwitch: a segmented switch, a rounded bar divided into one segment per option,
    of which one shows selected. It follows a juce::Value: the selection follows the value (a
    bool selects 0 or 1, an int the index), and a click on a segment writes the segment's
    index into it (for a bool value, whether the index is other than 0).

    Owned by its parent component; owns its segments. Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvane
{

/** Bar and segment arithmetic of the switch. */
namespace ToggleSwitchLayout
{
    /** Bounds of each of numSegments segments in a switch of the given size: equal steps of
        width / n from x 1, 1 px in from the top and bottom; the last one may be narrower. */
    juce::Array<juce::Rectangle<int>> getSegmentBounds (int width, int height, int numSegments);
} // namespace ToggleSwitchLayout

/** Paints the switch's bar. */
void paintToggleSwitchBackground (juce::Graphics& g, juce::Rectangle<float> bounds, bool bright);

template <class SegmentButton>
class CustomToggleSwitch : public juce::Component,
                           public juce::Value::Listener
{
public:
    /** Follows the value's source from now on; no option exists yet, so nothing is selected. */
    explicit CustomToggleSwitch (const juce::Value& valueToFollow)
    {
        value.referTo (valueToFollow);
        valueBound = true;
        value.addListener (this);
    }

    ~CustomToggleSwitch() override
    {
        value.removeListener (this);

        for (int i = segmentButtons.size(); --i >= 0;)
            segmentButtons.remove (i);

        onChange = nullptr;
    }

    /** Appends a segment; selects it at once when the value names its index. */
    void addOption (const juce::String& optionText)
    {
        auto* segment = segmentButtons.add (new SegmentButton (optionText));
        segment->setClickingTogglesState (true);
        addAndMakeVisible (segment);
        segment->onClick = [this, segment]
        { segmentClicked (segment); };

        const auto index = segmentButtons.size() - 1;

        if ((int) value.getValue() == index)
            selectAndTell (index);
    }

    /** Index of the first segment that shows selected, -1 when none does. */
    int getSelectedIndex() const
    {
        for (int i = 0; i < segmentButtons.size(); ++i)
            if (segmentButtons[i]->getToggleState())
                return i;

        return -1;
    }

    int getNumOptions() const noexcept { return segmentButtons.size(); }
    SegmentButton* getSegment (int index) const noexcept { return segmentButtons[index]; }
    juce::Value& getValueObject() noexcept { return value; }

    void paint (juce::Graphics& g) override
    {
        paintToggleSwitchBackground (g, getLocalBounds().toFloat(), bright);
    }

    void resized() override
    {
        const auto bounds = ToggleSwitchLayout::getSegmentBounds (getWidth(), getHeight(), segmentButtons.size());

        for (int i = 0; i < segmentButtons.size(); ++i)
            segmentButtons[i]->setBounds (bounds[i]);
    }

    void valueChanged (juce::Value&) override
    {
        const auto index = (int) value.getValue();

        if (juce::isPositiveAndBelow (index, segmentButtons.size()))
            selectAndTell (index);
    }

    /** Light-appearance bar; the owner sets it and repaints. */
    bool bright = false;

    /** Called with the index of the segment that became selected. */
    std::function<void (int)> onChange;

private:
    void select (int index)
    {
        for (int i = segmentButtons.size(); --i >= 0;)
            segmentButtons[i]->setToggleState (i == index, juce::dontSendNotification);
    }

    void selectAndTell (int index)
    {
        select (index);

        if (onChange)
            onChange (index);
    }

    void segmentClicked (SegmentButton* segment)
    {
        const auto index = segmentButtons.indexOf (segment);

        if (index < 0)
            return;

        selectAndTell (index);

        if (!valueBound)
            return;

        const auto selected = getSelectedIndex();

        if (value.getValue().isBool())
            value = (selected != 0);
        else
            value = selected;
    }

    juce::Value value;
    bool valueBound = false;
    juce::OwnedArray<SegmentButton> segmentButtons;

    JUCE_DECLARE_NON_COPYABLE (CustomToggleSwitch)
};

} // namespace Quorvane
