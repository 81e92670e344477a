/*
    Installer::WelcomePageLayout: where the welcome page puts its rows, buttons and texts, as
    pure functions of the page width, the number of object rows and whether the OpenGL option is
    offered. The rows start at y 200 and step down by a distance that depends on how many there
    are; with six or more the step is 90 again and the rows run past the bottom of the page.

    Pure functions; any thread.
*/

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Installer::WelcomePageLayout
{

/** The distance between two object rows. */
int getRowStep (int numObjectRows, bool hasOpenGLOption);

/** The row rectangle of row `index` (the OpenGL option takes the row after the last object). */
juce::Rectangle<int> getRowArea (int index, int width, int numObjectRows, bool hasOpenGLOption);

/** A row split into its check box and, when the object allows a user path, its folder button
    (the right part of the row, at most 50 wide). */
struct Row
{
    juce::Rectangle<int> checkbox;
    juce::Rectangle<int> pathButton; // empty without a user path
};
Row splitRow (juce::Rectangle<int> rowArea, bool allowsUserPath);

juce::Rectangle<int> getInstallButtonArea (int width);
juce::Rectangle<int> getDisclaimerArea (int width);

/** "I agree" has a place of its own, whether or not any object row is shown. */
juce::Rectangle<int> getAgreeArea (int width);

juce::Rectangle<float> getWelcomeTextArea (int width);

/** The grey install-folder text below a check box at these bounds. */
juce::Rectangle<int> getPathTextArea (juce::Rectangle<int> checkbox);

} // namespace Installer::WelcomePageLayout
