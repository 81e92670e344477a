/*
 * Answers dark or light for the tray, preferring a test-forced value over the desktop's setting.
 */
#include "Appearance.h"

#include "internal/StatusBarState.h"

namespace StatusBar::Appearance
{

bool isDark()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (const auto forced = Internal::getState().forcedDark)
        return *forced;

    return juce::Desktop::getInstance().isDarkModeActive();
}

} // namespace StatusBar::Appearance
