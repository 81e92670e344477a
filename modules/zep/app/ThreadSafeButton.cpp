/*
 * A toggle button that mirrors pointer state into two atomic flags, forwards enter, leave, press
 * and release to the ThreadSafeComponent listener lists, and keeps its toggle state in step with
 * one linked button through buttonClicked. Each mouse handler sets its flag and repaints before
 * calling the base. It then calls listeners only if a SafePointer shows the button survived the
 * base call.
 */
#include "ThreadSafeButton.h"

namespace Zepsonic
{

ThreadSafeButton::ThreadSafeButton() = default;

ThreadSafeButton::~ThreadSafeButton()
{
    // From here on, weak references to this button read null, before its members are destroyed.
    masterReference.clear();
}

void ThreadSafeButton::setLinkedButton (juce::Button* buttonToMirror) noexcept
{
    JUCE_ASSERT_MESSAGE_THREAD
    linkedButton = buttonToMirror;
}

void ThreadSafeButton::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    repaint();

    juce::Component::SafePointer<ThreadSafeButton> self (this);
    juce::ToggleButton::mouseEnter (e);

    if (self != nullptr)
        callHoverListeners (true);
}

void ThreadSafeButton::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    repaint();

    juce::Component::SafePointer<ThreadSafeButton> self (this);
    juce::ToggleButton::mouseExit (e);

    if (self != nullptr)
        callHoverListeners (false);
}

void ThreadSafeButton::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    repaint();

    // The base may report a click from here (trigger on mouse down), whose handler may
    // delete this button.
    juce::Component::SafePointer<ThreadSafeButton> self (this);
    juce::Button::mouseDown (e);

    if (self != nullptr)
        callClickListeners (true, e.mods);
}

void ThreadSafeButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();

    // A suppressed release has already cleared pressed, but it skips the base release and the
    // click listeners, so no click is reported.
    if (isClickSuppressed (e.mods))
        return;

    juce::Component::SafePointer<ThreadSafeButton> self (this);
    juce::Button::mouseUp (e);

    if (self != nullptr)
        callClickListeners (false, e.mods);
}

bool ThreadSafeButton::hitTest (int, int)
{
    return true;
}

void ThreadSafeButton::resized()
{
}

void ThreadSafeButton::buttonClicked (juce::Button* clicked)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (clicked != nullptr && clicked == linkedButton)
        setToggleState (linkedButton->getToggleState(), juce::dontSendNotification);
    else if (clicked == this && linkedButton != nullptr)
        linkedButton->setToggleState (getToggleState(), juce::sendNotification);

    repaint();
}

bool ThreadSafeButton::getEnabledStateFromDerivedComponent()
{
    return isEnabled();
}

juce::String ThreadSafeButton::getNameFromDerivedComponent()
{
    return getName();
}

juce::Rectangle<int> ThreadSafeButton::getBoundsFromDerivedComponent()
{
    return getBounds();
}

bool ThreadSafeButton::isClickSuppressed (juce::ModifierKeys modifiers) noexcept
{
    return modifiers.isCtrlDown() && modifiers.isCommandDown();
}

} // namespace Zepsonic
