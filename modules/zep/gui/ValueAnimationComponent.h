/*
    ValueAnimationComponent: shows one frame out of a list of pictures, chosen by the current
    value of a juce::Value mapped linearly onto the frames (minValue onto the first frame,
    maxValue onto the last; truncated, not rounded or clamped). Images take precedence over
    drawables when both are given. A value outside the frames, one that is not finite, or an
    index that does not fit an int draws nothing.

    Owned by its parent component. Message thread only; the frame index is atomic.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <optional>

namespace Zepsonic
{

class ValueAnimationComponent : public juce::Component,
                                private juce::Value::Listener
{
public:
    /** Follows valueToFollow (the same underlying value) and shows images as frames. */
    ValueAnimationComponent (const juce::Value& valueToFollow,
                             double valueOfFirstFrame,
                             double valueOfLastFrame,
                             juce::Array<juce::Image> frameImages);

    /** Follows valueToFollow and shows drawables as frames. */
    ValueAnimationComponent (const juce::Value& valueToFollow,
                             double valueOfFirstFrame,
                             double valueOfLastFrame,
                             std::vector<std::unique_ptr<juce::Drawable>> frameDrawables);

    ~ValueAnimationComponent() override;

    /** The larger of the image count and the drawable count. */
    int getNumFrames() const;

    /** The frame drawn now; outside 0 .. getNumFrames() - 1 nothing is drawn. */
    int getFrameIndex() const noexcept { return frameIndex.load(); }

    /** The frame for a value: (value - first) * (numFrames - 1) / (last - first), truncated.
        None when the result is not finite or does not fit an int. */
    static std::optional<int> frameIndexFor (double value, double valueOfFirstFrame, double valueOfLastFrame, int numFrames);

    void paint (juce::Graphics& g) override;

private:
    void valueChanged (juce::Value& changedValue) override;
    void updateFrameIndex();

    static constexpr int noFrame = -1;

    juce::Value value;
    double minValue;
    double maxValue;
    juce::Array<juce::Image> images;
    std::vector<std::unique_ptr<juce::Drawable>> frames;
    std::atomic<int> frameIndex{ noFrame };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueAnimationComponent)
};

} // namespace Zepsonic
