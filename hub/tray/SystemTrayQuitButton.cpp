/*
 * Builds the Quit button: the application instance is taken once at construction, a click asks it
 * to quit through systemRequestedQuit, and painting goes to PaintTrayButton inside the inset area
 * from getTrayButtonArea.
 */
#include "SystemTrayQuitButton.h"

#include "PaintTrayButton.h"

namespace Quorvane
{

SystemTrayQuitButton::SystemTrayQuitButton()
    : juce::Button ("Quit"),
      application (juce::JUCEApplicationBase::getInstance())
{
    JUCE_ASSERT_MESSAGE_THREAD

    onClick = [this]
    {
        if (application != nullptr)
            application->systemRequestedQuit();
    };
}

SystemTrayQuitButton::~SystemTrayQuitButton() = default;

void SystemTrayQuitButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    PaintTrayButton (g, getTrayButtonArea (getLocalBounds().toFloat()), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, "Quit");
}

} // namespace Quorvane
