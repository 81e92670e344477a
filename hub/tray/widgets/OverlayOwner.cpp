/*
 * Keeps overlay windows as owned children it listens to. When asked to close one, it removes that
 * window on a later turn of the message loop.
 */
#include "OverlayOwner.h"

namespace Quorvane
{

OverlayOwner::~OverlayOwner()
{
    for (auto* window : overlayWindows)
        window->removeComponentListener (this);

    // Cleared so that a close still queued finds no owner and does nothing.
    masterReference.clear();
}

ComponentOverlayWindow& OverlayOwner::addOverlay (std::unique_ptr<ComponentOverlayWindow> window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* added = overlayWindows.add (window.release());
    addAndMakeVisible (added);
    added->addComponentListener (this);
    return *added;
}

void OverlayOwner::closeOverlay (ComponentOverlayWindow& window)
{
    // Both references are weak because the queued call may run after the window or the owner is
    // deleted; it then returns at once.
    juce::WeakReference<ComponentOverlayWindow> weakWindow (&window);
    juce::WeakReference<OverlayOwner> weakOwner (this);

    juce::MessageManager::callAsync (
        [weakWindow, weakOwner]
        {
            auto* target = weakWindow.get();
            auto* owner = weakOwner.get();

            if (target == nullptr || owner == nullptr)
                return;

            target->setVisible (false);
            target->removeComponentListener (owner);
            owner->overlayWindows.removeObject (target); // shrinks its storage once less than half is used
        });
}

} // namespace Quorvane
