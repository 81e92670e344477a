/*
    CustomToggleSwitchButton: one segment of a CustomToggleSwitch, a button whose text and
    component name are its option's text. It draws a blue rounded fill while it is the
    selected segment and its label in white (dimmed while disabled); there is no hover or
    pressed look. Owned by its switch; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane
{

class CustomToggleSwitchButton : public juce::Button
{
public:
    explicit CustomToggleSwitchButton (const juce::String& optionText);

    /** The font the label is drawn with at this segment's height. */
    juce::Font getLabelFont() const;

    /** Whether this segment and all its parents are enabled. */
    bool isEnabledWithParents() const;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomToggleSwitchButton)
};

} // namespace Quorvane
