/*
 * Checks how CrossfadeIcon maps a value within a range to the strength of its first drawing, and
 * that rendering follows a shared juce::Value even after the caller's copy is destroyed.
 */
#include "CrossfadeIcon.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

TEST (CrossfadeIcon, StrengthTable)
{
    const juce::NormalisableRange<double> range (0.0, 10.0);
    const juce::NormalisableRange<double> empty (5.0, 5.0);

    struct Case
    {
        const char* name;
        double value;
        // A reference is enough here, as both ranges outlive the cases array.
        const juce::NormalisableRange<double>& range;
        double expected;
    };

    // Values outside the range clamp to 0 or 1, NaN gives 0, and an empty range acts as a step:
    // its single value gives 1 and anything below it gives 0.
    const Case cases[] = {
        { "bottom", 0.0, range, 0.0 },
        { "middle", 5.0, range, 0.5 },
        { "top", 10.0, range, 1.0 },
        { "below the range", -3.0, range, 0.0 },
        { "above the range", 12.0, range, 1.0 },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), range, 0.0 },
        { "empty range, at its end", 5.0, empty, 1.0 },
        { "empty range, below", 4.0, empty, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (CrossfadeIcon::strengthOfFirst (c.value, c.range), c.expected) << c.name;
}

TEST (CrossfadeIcon, DrawsBothDrawingsByTheValueAndOutlivesTheCallersValue)
{
    auto callersValue = std::make_unique<juce::Value> (5.0);
    CrossfadeIcon icon (*callersValue,
                        { 0.0, 10.0 },
                        guitest::solidDrawable (juce::Colours::red),
                        guitest::solidDrawable (juce::Colours::blue));
    icon.setSize (10, 10);

    // Red at half strength, then blue at half strength over it.
    const auto half = guitest::render (icon).getPixelAt (5, 5);
    // Red at alpha 0.5, then blue at 0.5 over it, gives alpha 0.75 (191); the premultiplied red
    // 0.25 and blue 0.5, divided by 0.75, come to 85 and 170.
    EXPECT_TRUE (guitest::near (half, juce::Colour::fromRGBA (85, 0, 170, 191), 4)) << half.toDisplayString (true);

    *callersValue = 10.0;
    callersValue.reset();

    const auto top = guitest::render (icon).getPixelAt (5, 5);
    EXPECT_TRUE (guitest::near (top, juce::Colours::red)) << "the icon keeps its own Value";
}
