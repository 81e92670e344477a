/*
 * Keeps the hover and click listener lists for derived widgets and calls every listener, in the
 * order added, on each report. Empty functions are refused: they assert in debug builds and are
 * skipped in release builds.
 */
#include "ThreadSafeComponent.h"

namespace Zepsonic
{

ThreadSafeComponent::~ThreadSafeComponent()
{
    clickListeners.clear();
    hoverListeners.clear();
}

void ThreadSafeComponent::addHoverListener (HoverListener listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (listener != nullptr);

    if (listener)
        hoverListeners.add (std::move (listener));
}

void ThreadSafeComponent::addClickListener (ClickListener listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (listener != nullptr);

    if (listener)
        clickListeners.add (std::move (listener));
}

void ThreadSafeComponent::removeAllListeners()
{
    JUCE_ASSERT_MESSAGE_THREAD
    clickListeners.clear();
    hoverListeners.clear();
}

void ThreadSafeComponent::callHoverListeners (bool isOver)
{
    // A copy, so that a listener may add or remove listeners while being called.
    const auto listeners = hoverListeners;

    for (auto& listener : listeners)
        listener (isOver);
}

void ThreadSafeComponent::callClickListeners (bool isDown, juce::ModifierKeys modifiers)
{
    // Called on a copy, as with hover listeners, so listeners added or removed during a call take
    // effect from the next report.
    const auto listeners = clickListeners;

    for (auto& listener : listeners)
        listener (isDown, modifiers);
}

} // namespace Zepsonic
