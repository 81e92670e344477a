/*
    Partiscope::Texts: the texts of the user-interface code shared with the orchestration
    product that the tray shows. Constants, readable from any thread once main() runs.
*/

#pragma once

#include <juce_core/juce_core.h>

namespace Partiscope::Texts
{

inline const juce::String off{ "OFF" };
inline const juce::String on{ "ON" };

} // namespace Partiscope::Texts
