#pragma once

// Where the hub's popup and More window put things, as a test that drives the built hub
// through the pointer needs them: the window sizes when they open, and the buttons inside the
// popup (its content lies 1 pixel in, the More button at y 125 and Quit at y 164 of the
// content, each 23 high and as wide as the content). In logical pixels: on a desktop that
// draws at a scale, the screen shows them that many times larger.

#include <juce_graphics/juce_graphics.h>

namespace quorvanetest::popupgeometry
{

constexpr int popupWidth = 214, popupHeight = 200;
constexpr int moreWidth = 280, moreHeight = 206;

/** The size on the screen's pixels of a window of that logical size. */
inline juce::Point<int> onScreen (int width, int height, double scale)
{
    return { juce::roundToInt (width * scale), juce::roundToInt (height * scale) };
}

/** The More button's centre, given the popup on the screen's pixels. */
inline juce::Point<int> moreButtonCentre (juce::Rectangle<int> popup, double scale = 1.0)
{
    return { popup.getCentreX(), popup.getY() + juce::roundToInt ((1 + 125 + 11) * scale) };
}

inline juce::Point<int> quitButtonCentre (juce::Rectangle<int> popup)
{
    return { popup.getCentreX(), popup.getY() + 1 + 164 + 11 };
}

} // namespace quorvanetest::popupgeometry
