/*
 * Picks one frame from a list of images or drawables by mapping a followed juce::Value linearly
 * onto frame indices. Both constructors attach the listener and compute the first index; each
 * change recomputes it through frameIndexFor and repaints. The index sits in an atomic that paint
 * reads, and a value that maps to no index leaves noFrame, which draws nothing.
 */
#include "ValueAnimationComponent.h"

#include <cmath>
#include <limits>

namespace Zepsonic
{

ValueAnimationComponent::ValueAnimationComponent (const juce::Value& valueToFollow,
                                                  double valueOfFirstFrame,
                                                  double valueOfLastFrame,
                                                  juce::Array<juce::Image> frameImages)
    : minValue (valueOfFirstFrame),
      maxValue (valueOfLastFrame),
      images (std::move (frameImages))
{
    value.referTo (valueToFollow);
    value.addListener (this);
    updateFrameIndex();
}

ValueAnimationComponent::ValueAnimationComponent (const juce::Value& valueToFollow,
                                                  double valueOfFirstFrame,
                                                  double valueOfLastFrame,
                                                  std::vector<std::unique_ptr<juce::Drawable>> frameDrawables)
    : minValue (valueOfFirstFrame),
      maxValue (valueOfLastFrame),
      frames (std::move (frameDrawables))
{
    value.referTo (valueToFollow);
    value.addListener (this);
    updateFrameIndex();
}

ValueAnimationComponent::~ValueAnimationComponent()
{
    value.removeListener (this);
    frames.clear();
    images.clear();
}

int ValueAnimationComponent::getNumFrames() const
{
    return juce::jmax (images.size(), static_cast<int> (frames.size()));
}

std::optional<int> ValueAnimationComponent::frameIndexFor (double v, double first, double last, int numFrames)
{
    // With v = 5, first 0, last 10 and 11 frames this gives 5 * 10 / 10 = 5; v = 12 gives 12,
    // beyond the frames; first equal to last divides by zero and gives infinity or NaN, rejected
    // below.
    const auto index = std::trunc ((v - first) * (numFrames - 1) / (last - first));

    // Converting a non-finite or out-of-range double to int is undefined in C++, so such results
    // are turned away before the cast.
    if (!std::isfinite (index) || index < static_cast<double> (std::numeric_limits<int>::min()) || index > static_cast<double> (std::numeric_limits<int>::max()))
        return std::nullopt;

    return static_cast<int> (index);
}

void ValueAnimationComponent::valueChanged (juce::Value&)
{
    updateFrameIndex();
    repaint();
}

void ValueAnimationComponent::updateFrameIndex()
{
    // The var is read as a double; an empty result is stored as noFrame so paint skips drawing.
    const auto index = frameIndexFor (static_cast<double> (value.getValue()), minValue, maxValue, getNumFrames());
    frameIndex.store (index.value_or (noFrame));
}

void ValueAnimationComponent::paint (juce::Graphics& g)
{
    const auto index = frameIndex.load();
    const auto area = getLocalBounds().toFloat();

    if (!images.isEmpty())
    {
        // An empty clip region is skipped as well, since nothing drawn there would appear.
        if (juce::isPositiveAndBelow (index, images.size()) && !g.getClipBounds().isEmpty())
            g.drawImage (images.getReference (index), area, juce::RectanglePlacement::centred);

        return;
    }

    if (juce::isPositiveAndBelow (index, static_cast<int> (frames.size())))
        frames[static_cast<size_t> (index)]->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

} // namespace Zepsonic
