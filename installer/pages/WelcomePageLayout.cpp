#include "installer/pages/WelcomePageLayout.h"

namespace Installer::WelcomePageLayout
{

int getRowStep (int numObjectRows, bool hasOpenGLOption)
{
    struct Step
    {
        int withoutOpenGL, withOpenGL;
    };

    // Indexed by the number of rows; 0 and 1 share the first entry, six or more use 90.
    static constexpr Step steps[] = { { 90, 90 }, { 90, 90 }, { 90, 71 }, { 71, 60 }, { 60, 49 }, { 49, 49 } };

    // Negative counts and counts past the table fall back to 90. For example, three rows with
    // OpenGL use steps[3].withOpenGL = 60, so row 2 starts at y 200 + 2 * 60 = 320.
    if (numObjectRows < 0 || numObjectRows >= (int) std::size (steps))
        return 90;

    const auto& step = steps[numObjectRows];
    return hasOpenGLOption ? step.withOpenGL : step.withoutOpenGL;
}

juce::Rectangle<int> getRowArea (int index, int width, int numObjectRows, bool hasOpenGLOption)
{
    return { 25, 200 + index * getRowStep (numObjectRows, hasOpenGLOption), width - 50, 20 };
}

Row splitRow (juce::Rectangle<int> rowArea, bool allowsUserPath)
{
    Row row;

    if (allowsUserPath)
        row.pathButton = rowArea.removeFromRight (juce::jmin (rowArea.getWidth(), 50));

    row.checkbox = rowArea;
    return row;
}

juce::Rectangle<int> getInstallButtonArea (int width)
{
    return { width / 2 - 123, 555, 246, 51 };
}

juce::Rectangle<int> getDisclaimerArea (int width)
{
    return { 55, 465, width - 110, 40 };
}

juce::Rectangle<int> getAgreeArea (int width)
{
    // Placed 5 below the disclaimer's bottom (465 + 40 = 505), so it sits at y 510.
    return { 25, getDisclaimerArea (width).getBottom() + 5, width - 50, 20 };
}

juce::Rectangle<float> getWelcomeTextArea (int width)
{
    return { 55.0f, 20.0f, (float) width - 110.0f, 20.0f };
}

juce::Rectangle<int> getPathTextArea (juce::Rectangle<int> checkbox)
{
    return { 55, checkbox.getBottom() + 5, checkbox.getWidth(), checkbox.getHeight() };
}

} // namespace Installer::WelcomePageLayout
