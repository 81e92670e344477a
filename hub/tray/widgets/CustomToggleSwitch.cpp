/*
 * Holds the switch's non-template parts: the segment layout arithmetic and the bar painting.
 */
#include "CustomToggleSwitch.h"

#include "PartiscopeColours.h"

namespace Quorvane
{

juce::Array<juce::Rectangle<int>> ToggleSwitchLayout::getSegmentBounds (int width, int height, int numSegments)
{
    juce::Array<juce::Rectangle<int>> bounds;

    if (numSegments <= 0)
        return bounds;

    // Example: width 100 with 3 segments gives step 33 and 98 px to share. Segments start at x 1,
    // 34 and 67 with widths 33, 33 and 32, since remaining caps the last one.
    const auto step = (int) ((float) width / (float) numSegments);
    auto x = 1;
    auto remaining = juce::jmax (0, width - 2);
    const auto segmentHeight = juce::jmax (0, height - 2);

    for (int i = 0; i < numSegments; ++i)
    {
        const auto w = juce::jmin (remaining, step);
        bounds.add ({ x, 1, w, segmentHeight });
        x += w;
        remaining -= w;
    }

    return bounds;
}

void paintToggleSwitchBackground (juce::Graphics& g, juce::Rectangle<float> bounds, bool bright)
{
    g.setColour (bright ? Partiscope::Colours::ToggleSwitchButtonBgBright : Partiscope::Colours::ToggleSwitchButtonBg);
    g.fillRoundedRectangle (bounds, 6.0f);
}

} // namespace Quorvane
