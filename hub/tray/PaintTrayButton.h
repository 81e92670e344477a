/*
    PaintTrayButton: draws one button of the tray's popup (Quit, More): a blue rounded highlight
    while the pointer is over it or it is pressed, and its label on the left in the appearance's
    label colour. A free function for the buttons' paint; message thread.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane
{

/** Draws a popup button into area. */
void PaintTrayButton (juce::Graphics& g,
                      juce::Rectangle<float> area,
                      bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown,
                      const juce::String& text);

/** The area a popup button draws into: its bounds less 7 pixels left and right and 1 pixel
    top and bottom, never below zero in size. */
juce::Rectangle<float> getTrayButtonArea (juce::Rectangle<float> bounds) noexcept;

} // namespace Quorvane
