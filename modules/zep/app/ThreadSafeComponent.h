/*
    ThreadSafeComponent: interface of widgets that answer three questions about their state
    (enabled, name, bounds) and report pointer activity to lists of listener functions.

    The lists are filled and called on the message thread; the three questions read component
    state and must be asked on the message thread (or under the message-manager lock).
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Zepsonic
{

class ThreadSafeComponent
{
public:
    using HoverListener = std::function<void (bool isOver)>;
    using ClickListener = std::function<void (bool isDown, juce::ModifierKeys modifiers)>;

    virtual ~ThreadSafeComponent();

    virtual bool getEnabledStateFromDerivedComponent() = 0;
    virtual juce::String getNameFromDerivedComponent() = 0;
    virtual juce::Rectangle<int> getBoundsFromDerivedComponent() = 0;

    /** Adds a function told true when the pointer enters and false when it leaves.
        An empty function is refused. Message thread only. */
    void addHoverListener (HoverListener listener);

    /** Adds a function told (true, modifiers) when a mouse button goes down and (false,
        modifiers) when it is released. An empty function is refused. Message thread only. */
    void addClickListener (ClickListener listener);

    /** Removes every hover and click function. Message thread only. */
    void removeAllListeners();

protected:
    void callHoverListeners (bool isOver);
    void callClickListeners (bool isDown, juce::ModifierKeys modifiers);

    juce::Array<HoverListener> hoverListeners;
    juce::Array<ClickListener> clickListeners;
};

} // namespace Zepsonic
