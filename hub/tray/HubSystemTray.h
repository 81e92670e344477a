/*
    HubSystemTray: the hub's status-bar item and the owner of its popup. A mouse-down on the
    item (left or right button alike) opens the popup, or closes it at once when it shows; a
    click in another application hides the popup, which a posted step then deletes. The popup
    is built anew at every opening. While it lives, the tray's look-and-feel with the embedded
    fonts is JUCE's default.

    Owned by QuorvaneServer, built first and destroyed last among its parts (the popup goes
    before the item). Message thread only.
*/

#pragma once

#include "EmbeddedTypefaces.h"
#include "HubSystemTrayWindow.h"
#include "QVObject.h"
#include "StatusItem.h"

#include <memory>

namespace Quorvane
{

class HubSystemTray : public QVObject
{
public:
    /** Puts the item with the hub's icon on the status bar; builds no popup yet. */
    explicit HubSystemTray (QuorvaneApp& app);

    /** Deletes the popup when there is one, then removes the item. */
    ~HubSystemTray() override;

    /** Opens the popup, or deletes it when it shows. The event itself is not examined. */
    void mouseDown (const juce::MouseEvent& event);

    /** Whether the item is on the status bar: only where a display exists to show it on. */
    bool isShowingIcon() const { return statusItem.isShowing(); }

    /** The popup while one exists (shown, or hidden and about to be deleted), else null. */
    HubSystemTrayWindow* getPopup() const noexcept { return popup.get(); }

    /** The item's icon, decoded from the embedded image. */
    static juce::Image getIconImage();

private:
    std::function<void()> makeCloseCallback (int popupNumber);

    // Every tray text is drawn with the embedded Roboto faces, whatever style it asks for:
    // JUCE asks the default look-and-feel, which this one is while the tray lives.
    Zepsonic::EmbeddedTypefaceLookAndFeel lookAndFeel;
    Zepsonic::ScopedDefaultLookAndFeel defaultLookAndFeel{ lookAndFeel };

    StatusBar::StatusItem statusItem;
    std::unique_ptr<HubSystemTrayWindow> popup;

    // Counts the popups built, so that a posted close deletes only the one it hid.
    int popupNumber = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HubSystemTray)
    JUCE_DECLARE_NON_COPYABLE (HubSystemTray)
};

} // namespace Quorvane
