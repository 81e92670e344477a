/*
    Partiscope::Colours: the colours of the user-interface code shared with the orchestration
    product that the tray draws with (ARGB). Constants, readable from any thread.
*/

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Partiscope::Colours
{

/** Highlights: hovered tray buttons, the selected segment of a toggle switch. */
inline const juce::Colour blue{ 0xFF3281F0 };

inline const juce::Colour TextColourActive{ 0xFFFFFFFF };
inline const juce::Colour TextColourInactive{ 0x63FFFFFF };

/** Background of a toggle switch in the dark and in the light appearance. */
inline const juce::Colour ToggleSwitchButtonBg{ 0xFF515458 };
inline const juce::Colour ToggleSwitchButtonBgBright{ 0xFFB1CAD7 };

} // namespace Partiscope::Colours
