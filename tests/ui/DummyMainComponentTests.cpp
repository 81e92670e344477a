/*
 * Checks that a default DummyMainComponent is 600 x 400, fills its corners with the window
 * background colour, draws bright text across its middle and keeps its placeholder string.
 */
#include "DummyMainComponent.h"

#include <gtest/gtest.h>

TEST (DummyMainComponent, FillsTheWindowBackgroundAndNamesWhatToOverride)
{
    Zepsonic::DummyMainComponent component;
    ASSERT_EQ (component.getBounds(), juce::Rectangle<int> (0, 0, 600, 400));

    const auto background = component.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);

    EXPECT_EQ (image.getPixelAt (2, 2), background);
    EXPECT_EQ (image.getPixelAt (597, 397), background);

    int whiteishPixelsInTheMiddleRow = 0;

    // Rows 190 to 209 straddle the vertical centre at 200; pixels brighter than 0.8 there count as
    // text.
    for (int x = 0; x < 600; ++x)
        for (int y = 190; y < 210; ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                ++whiteishPixelsInTheMiddleRow;

    EXPECT_GT (whiteishPixelsInTheMiddleRow, 20) << "the placeholder text is drawn in white across the centre";
    EXPECT_EQ (Zepsonic::DummyMainComponent::placeholderText, "Dummy Main... override getMainComponent ()");
}
