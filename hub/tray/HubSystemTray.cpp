#include "HubSystemTray.h"

#include "HubTrayImages.h"
#include "PartiscopeFonts.h"

namespace Quorvane
{

HubSystemTray::HubSystemTray (QuorvaneApp& app)
    : QVObject (app, 0),
      statusItem ([this] (const juce::MouseEvent& event)
                  { mouseDown (event); })
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Registers the embedded faces before anything draws.
    Partiscope::Fonts::getTypefaces();
    statusItem.setIconImage (getIconImage());
}

HubSystemTray::~HubSystemTray()
{
    JUCE_ASSERT_MESSAGE_THREAD
    popup.reset();
}

juce::Image HubSystemTray::getIconImage()
{
    return juce::ImageCache::getFromMemory (BinaryData::hubTrayIcon_png, BinaryData::hubTrayIcon_pngSize);
}

void HubSystemTray::mouseDown (const juce::MouseEvent&)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (popup != nullptr && popup->isVisible())
    {
        popup.reset();
        return;
    }

    // A popup that an outside click has hidden, and whose deletion is still posted, is
    // replaced here; the posted deletion then finds a newer popup and leaves it alone.
    ++popupNumber;
    auto newPopup = std::make_unique<HubSystemTrayWindow> (getApp(), statusItem.getScreenBounds(), makeCloseCallback (popupNumber));
    newPopup->placeNearMouse (HubSystemTrayWindow::defaultHeight);
    newPopup->setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // Shown only once placed: a window mapped first and moved after shows a frame elsewhere,
    // and a click read in between goes to the wrong place.
    HubSystemTrayWindow::showAsTrayWindow (*newPopup);
    popup = std::move (newPopup);
}

std::function<void()> HubSystemTray::makeCloseCallback (int numberOfPopup)
{
    return [weakThis = juce::WeakReference<HubSystemTray> (this), numberOfPopup]
    {
        juce::MessageManager::callAsync ([weakThis, numberOfPopup]
                                         {
                                             if (auto* tray = weakThis.get())
                                                 if (tray->popupNumber == numberOfPopup)
                                                     tray->popup.reset(); });
    };
}

} // namespace Quorvane
