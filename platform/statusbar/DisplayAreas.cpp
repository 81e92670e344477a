#include "DisplayAreas.h"

#include "internal/StatusBarState.h"

namespace StatusBar
{

std::vector<DisplayArea> getDisplayAreas()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (const auto& injected = Internal::getState().displayOverride)
        return *injected;

    std::vector<DisplayArea> areas;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.push_back ({ display.totalArea, display.userArea });

    return areas;
}

} // namespace StatusBar
