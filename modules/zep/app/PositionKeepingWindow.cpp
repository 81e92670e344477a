#include "PositionKeepingWindow.h"

namespace Zepsonic
{

using Properties::UiRuntimeProperties;

PositionKeepingWindow::PositionKeepingWindow (const juce::String& title, juce::ComponentBoundsConstrainer* boundsConstrainer)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      constrainer (boundsConstrainer)
{
}

void PositionKeepingWindow::storeScreenPosition()
{
    if (getWidth() <= 0 || !isVisible())
        return;

    // Written past our own callbacks object, so the window is not moved by its own write.
    persistentCallbacks.setWindowPosition (getScreenBounds(), false);
}

void PositionKeepingWindow::resized()
{
    if (constrainer != nullptr)
        constrainer->setBoundsForComponent (this, getBounds(), false, false, false, false);

    juce::DocumentWindow::resized();
    storeScreenPosition();
}

void PositionKeepingWindow::moved()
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

void PositionKeepingWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    runtimeCallbacks.setValue<bool> (isActiveWindow(), UiRuntimeProperties::IsActiveWindowId, true);
}

void PositionKeepingWindow::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

} // namespace Zepsonic
