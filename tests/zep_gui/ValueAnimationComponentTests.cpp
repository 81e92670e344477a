/*
 * Tests ValueAnimationComponent in two ways: a table of the frame indices its static frameIndexFor
 * gives, and renders of the component built from images or from drawables as its value changes.
 * Each frame is a solid colour, so the pixel at the centre of a render tells which frame was
 * drawn. A value whose index falls outside the frames, or has none, leaves the render transparent.
 */
#include "GuiTestSupport.h"
#include "ValueAnimationComponent.h"

#include <gtest/gtest.h>

#include <limits>

using Zepsonic::ValueAnimationComponent;

namespace
{
// Red, lime and blue are frames 0, 1 and 2, so the colour seen in a render names the index drawn.
const juce::Colour frameColours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue };

juce::Array<juce::Image> threeImages()
{
    juce::Array<juce::Image> images;

    for (auto colour : frameColours)
        images.add (guitest::solidImage (colour));

    return images;
}

// Value listeners are told asynchronously; this tells them now.
void setNow (juce::Value& value, const juce::var& newValue)
{
    value = newValue;
    // Assigning alone leaves the listeners waiting on the message loop; the synchronous change
    // message makes the component take the new value before the next render.
    value.getValueSource().sendChangeMessage (true);
}

juce::Colour centreOf (ValueAnimationComponent& component)
{
    // Frames and components are both 10 x 10 here, so (5, 5) lies inside whichever frame is drawn.
    return guitest::render (component).getPixelAt (5, 5);
}
} // namespace

TEST (ValueAnimationComponent, FrameIndexTable)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        double value, first, last;
        int numFrames;
        std::optional<int> expected;
    };

    // Three frames over 0 .. 10: one step is 5.
    const Case cases[] = {
        { "first value, first frame", 0.0, 0.0, 10.0, 3, 0 },
        { "last value, last frame", 10.0, 0.0, 10.0, 3, 2 },
        { "just below the last value: truncated", 9.99, 0.0, 10.0, 3, 1 },
        { "less than a step below the range", -4.9, 0.0, 10.0, 3, 0 },
        { "a step below the range", -5.0, 0.0, 10.0, 3, -1 },
        { "a step above the range", 15.0, 0.0, 10.0, 3, 3 },
        { "falling range", 10.0, 10.0, 0.0, 3, 0 },
        { "one frame", 7.0, 0.0, 10.0, 1, 0 },
        { "equal ends, the value at them", 5.0, 5.0, 5.0, 3, std::nullopt },
        { "equal ends, another value", 6.0, 5.0, 5.0, 3, std::nullopt },
        { "equal ends, one frame", 5.0, 5.0, 5.0, 1, std::nullopt },
        { "not a number", nan, 0.0, 10.0, 3, std::nullopt },
        { "infinite", inf, 0.0, 10.0, 3, std::nullopt },
        { "beyond an int", 1.0e12, 0.0, 10.0, 3, std::nullopt },
        { "far below an int", -1.0e12, 0.0, 10.0, 3, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ValueAnimationComponent::frameIndexFor (c.value, c.first, c.last, c.numFrames), c.expected) << c.name;
}

// On the 0 .. 10 range, -6 gives index -1 (-1.2 truncated), which is outside the frames, so
// nothing is drawn, just as for NaN and for 1e300, which have no index.
TEST (ValueAnimationComponent, DrawsTheImageOfTheValueAndNothingOutsideTheFrames)
{
    juce::Value value (0.0);
    ValueAnimationComponent component (value, 0.0, 10.0, threeImages());
    component.setSize (10, 10);
    EXPECT_EQ (component.getNumFrames(), 3);

    struct Case
    {
        juce::var value;
        juce::Colour expected;
    };

    const Case cases[] = {
        { 0.0, juce::Colours::red },
        { 9.99, juce::Colours::lime },
        { 10.0, juce::Colours::blue },
        { -6.0, juce::Colours::transparentBlack },
        { std::numeric_limits<double>::quiet_NaN(), juce::Colours::transparentBlack },
        { 1.0e300, juce::Colours::transparentBlack },
    };

    for (const auto& c : cases)
    {
        setNow (value, c.value);
        EXPECT_TRUE (guitest::near (centreOf (component), c.expected)) << c.value.toString();
    }
}

// With 0 .. 2 and three frames one step is 1: value 1 picks frame 1 (lime) and value 3 picks index
// 3, one past the last frame, which draws nothing.
TEST (ValueAnimationComponent, DrawsDrawablesWhenItHasNoImages)
{
    juce::Value value (1.0);
    std::vector<std::unique_ptr<juce::Drawable>> frames;

    for (auto colour : frameColours)
        frames.push_back (guitest::solidDrawable (colour));

    ValueAnimationComponent component (value, 0.0, 2.0, std::move (frames));
    component.setSize (10, 10);

    EXPECT_EQ (component.getFrameIndex(), 1) << "the value at construction already chooses a frame";
    EXPECT_TRUE (guitest::near (centreOf (component), juce::Colours::lime));

    setNow (value, 3.0);
    EXPECT_EQ (component.getFrameIndex(), 3);
    EXPECT_TRUE (guitest::near (centreOf (component), juce::Colours::transparentBlack));
}
