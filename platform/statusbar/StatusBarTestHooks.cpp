/*
 * Test controls that reach into the layer's shared state: they pick the newest shown icon, call
 * the global mouse monitors or the icon's mouse-down directly, and set or clear the overrides that
 * product code reads from that state.
 */
#include "StatusBarTestHooks.h"

#include "internal/JuceEventDrain.h"
#include "internal/StatusBarState.h"

namespace StatusBar::TestHooks
{
namespace
{
    juce::Component* getNewestShownIcon()
    {
        auto& icons = Internal::getState().statusItemIcons;

        // Walks back from the last icon added, so the newest shown one wins; icons that are
        // hidden, such as ones without a tray host, are skipped.
        for (int i = icons.size(); --i >= 0;)
            if (icons[i]->isVisible())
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

    // The pointer is moved first because deliverMouseDown reads its position to make the event's
    // local point, which here becomes the icon's centre.
    const auto centre = icon->getScreenBounds().getCentre();
    juce::Desktop::setMousePosition (centre);

    Internal::deliverMouseDown (*icon, button == MouseButton::left);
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
    Internal::callGlobalMouseMonitors();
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

void readJuceEventsAlongWithAReply()
{
    Internal::JuceEventDrain::readEventsAlongWithAReply();
}

bool isDrainingJuceEvents()
{
    return Internal::JuceEventDrain::isAnyDraining();
}

void setOnStartingToWatchAWindow (std::function<void (unsigned long window)> action)
{
    Internal::getState().onStartingToWatchAWindow = std::move (action);
}

// Clears the overrides set by this header but leaves installed monitors and existing icons in
// place.
void reset()
{
    auto& state = Internal::getState();
    state.onStartingToWatchAWindow = nullptr;
    state.simulatedTrayHost = false;
    state.forcedDark.reset();
    state.displayOverride.reset();
}

} // namespace StatusBar::TestHooks
