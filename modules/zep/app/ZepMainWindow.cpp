#include "ZepMainWindow.h"

#include "WindowPlacement.h"

namespace Zepsonic
{

using Properties::UiPersistentProperties;
using Properties::UiRuntimeProperties;

ZepMainWindow::ZepMainWindow (ZepApp& application,
                              const juce::String& title,
                              std::unique_ptr<juce::Component> content,
                              juce::ValueTree runtimeTree,
                              juce::ValueTree persistentTree,
                              juce::Point<int> defaultSize,
                              juce::ComponentBoundsConstrainer* boundsConstrainer)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      app (application),
      constrainer (boundsConstrainer)
{
    JUCE_ASSERT_MESSAGE_THREAD

    uiPersistentCallbacks.init (persistentTree, true, false);
    uiPersistentCallbacks.onWindowPosition = [this] (const juce::Rectangle<int>& position)
    {
        // A rectangle that would not do at start would shrink the window to nothing.
        if (!WindowPlacement::needsRepair (position))
            setBounds (position);
    };

    repairStoredPosition (defaultSize);

    uiRuntimeCallbacks.init (runtimeTree, true, false);
    uiRuntimeCallbacks.setValue<bool> (isActiveWindow(), UiRuntimeProperties::IsActiveWindowId, false);

    setUsingNativeTitleBar (true);
    setContentOwned (content.release(), true);

    setBounds (uiPersistentCallbacks.getWindowPosition());
    setResizable (true, true);
    setVisible (true);
    toFront (true);
}

// The two callbacks objects stop listening as members; the base then deletes the content.
ZepMainWindow::~ZepMainWindow() = default;

juce::Rectangle<int> ZepMainWindow::getDefaultPosition (juce::Point<int> defaultSize)
{
    return WindowPlacement::mainWindowDefaultBounds (WindowPlacement::getPrimaryDisplayAreas(), defaultSize.x, defaultSize.y);
}

void ZepMainWindow::repairStoredPosition (juce::Point<int> defaultSize)
{
    if (!WindowPlacement::needsRepair (uiPersistentCallbacks.getWindowPosition()))
        return;

    uiPersistentCallbacks.setWindowPosition (getDefaultPosition (defaultSize), false);
}

void ZepMainWindow::storeScreenPosition()
{
    if (getWidth() <= 0 || !isVisible())
        return;

    // Written past our own callbacks object, so the window is not moved by its own write.
    uiPersistentCallbacks.setWindowPosition (getScreenBounds(), false);
}

void ZepMainWindow::resized()
{
    if (constrainer != nullptr)
        constrainer->setBoundsForComponent (this, getBounds(), false, false, false, false);

    juce::DocumentWindow::resized();
    storeScreenPosition();
}

void ZepMainWindow::moved()
{
    juce::ResizableWindow::moved();

    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds()))
    {
        if (display->totalArea != lastDisplayArea)
        {
            // A new display may have another scale: lay the window out and draw it again.
            lastDisplayArea = display->totalArea;
            resized();
            repaint();
        }
    }

    storeScreenPosition();
}

void ZepMainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    uiRuntimeCallbacks.setValue<bool> (isActiveWindow(), UiRuntimeProperties::IsActiveWindowId, true);
}

void ZepMainWindow::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

} // namespace Zepsonic
