/*
 * Holds the status-bar layer's single shared state, built on first use by getState, and turns a
 * press on a status item's icon into a JUCE mouse-down that calls the icon's mouseDown directly,
 * with the pointer's present screen position made local to the icon.
 */
#include "internal/StatusBarState.h"

namespace StatusBar::Internal
{

State& getState()
{
    static State state;
    return state;
}

void deliverMouseDown (juce::Component& icon, bool leftButton)
{
    const auto modifiers = leftButton ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys::rightButtonModifier;
    // The icon has no parent, so getLocalPoint from the screen subtracts its bounds' position; a
    // pointer at the icon's centre gives half its width and height.
    const auto local = icon.getLocalPoint (nullptr, juce::Desktop::getMousePosition()).toFloat();
    const auto now = juce::Time::getCurrentTime();

    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(),
                                  local,
                                  juce::ModifierKeys (modifiers),
                                  juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY,
                                  &icon,
                                  &icon,
                                  now,
                                  local,
                                  now,
                                  1,
                                  false);
    // Called directly instead of through JUCE's mouse dispatch, as the icon never goes onto the
    // desktop and has no window of its own.
    icon.mouseDown (event);
}

} // namespace StatusBar::Internal
