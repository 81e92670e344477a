/*
 * Focuses a component once it is visible in a resizable window on the desktop, rescheduling itself
 * by a one-shot timer until then.
 */
#include "GrabFocusWhenShowing.h"

namespace
{
bool canTakeFocus (juce::Component& component)
{
    const auto* window = component.findParentComponentOfClass<juce::ResizableWindow>();
    return component.isVisible() && window != nullptr && window->isOnDesktop();
}
} // namespace

void grabFocusWhenShowing (juce::Component::SafePointer<juce::Component> component, int intervalMs, int attemptsLeft)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (attemptsLeft == 0 || component == nullptr)
        return;

    if (canTakeFocus (*component))
    {
        component->grabKeyboardFocus();
        return;
    }

    // A negative count stays negative and never reaches 0, so it retries without end; a count of 3
    // allows checks at 3, 2 and 1.
    const auto nextAttempts = attemptsLeft > 0 ? attemptsLeft - 1 : attemptsLeft;
    juce::Timer::callAfterDelay (intervalMs, [component, intervalMs, nextAttempts]
                                 { grabFocusWhenShowing (component, intervalMs, nextAttempts); });
}
