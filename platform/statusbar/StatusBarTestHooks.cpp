#include "StatusBarTestHooks.h"

#include "internal/StatusBarState.h"

namespace StatusBar::TestHooks
{
namespace
{
    juce::Component* getNewestShownIcon()
    {
        auto& icons = Internal::getState().statusItemIcons;

        for (int i = icons.size(); --i >= 0;)
            if (icons[i]->isOnDesktop() && icons[i]->isVisible())
                return icons[i];

        return nullptr;
    }
} // namespace

bool clickStatusItem (MouseButton button)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* icon = getNewestShownIcon();

    if (icon == nullptr)
        return false;

    const auto centre = icon->getScreenBounds().getCentre();
    juce::Desktop::setMousePosition (centre);

    const auto modifiers = button == MouseButton::left ? juce::ModifierKeys::leftButtonModifier
                                                       : juce::ModifierKeys::rightButtonModifier;
    const auto local = icon->getLocalPoint (nullptr, centre).toFloat();
    const auto now = juce::Time::getCurrentTime();

    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(),
                                  local,
                                  juce::ModifierKeys (modifiers),
                                  juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY,
                                  icon,
                                  icon,
                                  now,
                                  local,
                                  now,
                                  1,
                                  false);
    icon->mouseDown (event);
    return true;
}

juce::Rectangle<int> getStatusItemBounds()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* icon = getNewestShownIcon())
        return icon->getScreenBounds();

    return {};
}

void simulateClickInAnotherApplication()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A handler may remove monitors (its own among them), so call from a copy of the list.
    std::vector<std::function<void()>> handlers;

    for (const auto& entry : Internal::getState().monitors)
        handlers.push_back (entry.second);

    for (auto& handler : handlers)
        if (handler)
            handler();
}

int getNumInstalledMonitors()
{
    return (int) Internal::getState().monitors.size();
}

void simulateTrayHost (bool shouldSimulate)
{
    Internal::getState().simulatedTrayHost = shouldSimulate;
}

void forceDarkAppearance (bool shouldBeDark)
{
    Internal::getState().forcedDark = shouldBeDark;
}

void setDisplayAreas (std::vector<DisplayArea> displays)
{
    Internal::getState().displayOverride = std::move (displays);
}

void resetDisplayAreas()
{
    Internal::getState().displayOverride.reset();
}

void reset()
{
    auto& state = Internal::getState();
    state.simulatedTrayHost = false;
    state.forcedDark.reset();
    state.displayOverride.reset();
}

} // namespace StatusBar::TestHooks
