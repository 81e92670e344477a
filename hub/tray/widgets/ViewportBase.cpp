/*
 * Converts a viewport's integer view position into fractions of its holder's width and height,
 * giving 0 on any axis of zero size.
 */
#include "ViewportBase.h"

namespace Quorvane::Viewports
{

juce::Point<float> getNormalisedViewPosition (juce::Point<int> viewPosition, int holderWidth, int holderHeight)
{
    // Example: position 50 in a holder 200 wide gives 0.25; a size of 0 or less gives 0 instead of
    // a division by zero.
    const auto fraction = [] (int position, int size)
    { return size > 0 ? (float) position / (float) size : 0.0f; };
    return { fraction (viewPosition.x, holderWidth), fraction (viewPosition.y, holderHeight) };
}

} // namespace Quorvane::Viewports
