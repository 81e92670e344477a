/*
    ThreadSafeButton: a toggle button whose hover and pressed state any thread may read (two
    atomic flags), which tells listener functions about hovering and pressing, and which can
    mirror its toggle state with a second, linked button.

    Owned by its parent component. Mouse handling, listeners and buttonClicked run on the
    message thread; isHovered() and isPressed() may be called from any thread.
*/

#pragma once

#include "ThreadSafeComponent.h"

#include <atomic>

namespace Zepsonic
{

class ThreadSafeButton : public juce::ToggleButton,
                         public juce::Button::Listener,
                         public ThreadSafeComponent
{
public:
    ThreadSafeButton();
    ~ThreadSafeButton() override;

    /** True while the pointer is over the button. Any thread. */
    bool isHovered() const noexcept { return hovered.load(); }

    /** True from a press on the button until its release. Any thread. */
    bool isPressed() const noexcept { return pressed.load(); }

    /** Sets the button whose toggle state this one mirrors (not owned; the caller keeps it
        alive while it is set). Mirroring runs where this button is registered as a listener
        of itself and of the linked button. Message thread only. */
    void setLinkedButton (juce::Button* buttonToMirror) noexcept;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Every point counts as inside, whatever the mouse-click settings say. */
    bool hitTest (int x, int y) override;

    void resized() override;

    void buttonClicked (juce::Button* clicked) override;

    bool getEnabledStateFromDerivedComponent() override;
    juce::String getNameFromDerivedComponent() override;
    juce::Rectangle<int> getBoundsFromDerivedComponent() override;

    /** A release with both of these held produces no click. With JUCE on Linux and Windows
        the Command key is the Control key, so there Control alone is enough. */
    static bool isClickSuppressed (juce::ModifierKeys modifiers) noexcept;

private:
    std::atomic<bool> hovered{ false };
    std::atomic<bool> pressed{ false };
    juce::Button* linkedButton = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ThreadSafeButton)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadSafeButton)
};

} // namespace Zepsonic
