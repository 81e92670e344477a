/*
    Appearance: whether the desktop shows its dark or its light appearance, as the tray's
    drawing asks for it. The answer comes from JUCE (juce::Desktop::isDarkModeActive), which
    reads the setting once at start; tests may force dark through StatusBarTestHooks.h so that
    both looks can be drawn on a desktop that only has the light one.

    Message thread only, like every paint that asks.
*/

#pragma once

namespace StatusBar::Appearance
{

/** True when the tray should draw its dark variant. */
bool isDark();

} // namespace StatusBar::Appearance
