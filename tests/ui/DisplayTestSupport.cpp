/*
 * Drives real windows by feeding mouse events straight to a component's peer and by pumping the
 * message loop until a window is active. clickAt makes a click out of three sendMouse calls.
 */
#include "DisplayTestSupport.h"

#include "TestSupport.h"

namespace uitest
{

void sendMouse (juce::Component& component,
                juce::Point<int> localPosition,
                juce::ModifierKeys buttons,
                juce::ModifierKeys keyboard)
{
    auto* peer = component.getPeer();
    jassert (peer != nullptr);

    // Without a peer the jassert flags it in debug builds, and nothing is sent.
    if (peer == nullptr)
        return;

    // JUCE takes the keyboard modifiers of mouse events from its global modifier state.
    juce::ModifierKeys::currentModifiers = keyboard.withoutMouseButtons();

    const auto inPeer = peer->getComponent().getLocalPoint (&component, localPosition).toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            inPeer,
                            buttons.withOnlyMouseButtons(),
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());

    // The modifiers are reset afterwards, so later events do not see the keys as still held.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
}

void clickAt (juce::Component& component, juce::Point<int> localPosition, juce::ModifierKeys keyboard)
{
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // No buttons, then the left button, then none again: a move to the spot, a press and a
    // release.
    sendMouse (component, localPosition, {}, keyboard);
    sendMouse (component, localPosition, left, keyboard);
    sendMouse (component, localPosition, {}, keyboard);
}

void parkRealPointer()
{
    juce::Desktop::setMousePosition ({ 0, 0 });
}

bool waitUntilActive (juce::TopLevelWindow& window, int timeoutMs)
{
    return quorvanetest::runMessageLoopUntil ([&]
                                              { return window.isActiveWindow(); },
                                              timeoutMs);
}

} // namespace uitest
