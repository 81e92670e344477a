/*
    HubSystemTrayWindow: the popup of the hub's status item: a borderless, transparent,
    always-on-top window, 214 pixels wide and at least 200 high, at the mouse beside the status
    bar, inside the display's user area where that leaves room and never over the status item's
    icon, showing the popup content. It is placed before it first shows. While it exists, a click in another
    application hides it and runs its close callback (the status item then deletes it), unless
    the click lies inside the open More sub-window.

    Owned by HubSystemTray, built anew at every opening. Message thread only.
*/

#pragma once

#include "OutsideClickListener.h"
#include "QVObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane
{

class SystemTrayContent;

class HubSystemTrayWindow : public juce::DocumentWindow,
                            public QVObject
{
public:
    /** The popup's window name, as the desktop lists it. */
    static constexpr const char* windowNameId = "Quorvane Hub";

    /** The native style of both tray windows: no title bar, buttons, border, shadow or
        task-bar entry. */
    static constexpr int trayWindowStyleFlags = juce::ComponentPeer::windowIsTemporary;

    /** The popup's height when it opens; only the port configuration list makes it taller. */
    static constexpr int defaultHeight = 200;

    /** Builds the window with its content, neither placed nor shown yet.
        @param statusItemBounds  where the status item's icon stands on the screen (empty where
                                 it is not known); the popup never covers it
        @param closeCallback     run after a click in another application has hidden the window */
    HubSystemTrayWindow (QuorvaneApp& app, juce::Rectangle<int> statusItemBounds, std::function<void()> closeCallback);
    ~HubSystemTrayWindow() override;

    /** A temporary window: no title bar, buttons, border, shadow or task-bar entry. */
    int getDesktopWindowStyleFlags() const override;

    /** Places the window at the mouse (on the status item), beside the status bar and off the
        status item's icon, 214 pixels wide and height high. */
    void placeNearMouse (int height);

    /** Where the status item's icon stood when the popup was opened; empty where not known. */
    juce::Rectangle<int> getIconBounds() const noexcept { return iconBounds; }

    /** The reaction to a click in another application. */
    void handleOutsideClick();

    /** The mouse position on the screen, each coordinate rounded to the nearest integer, as
        the popup and the More sub-window use it. */
    static juce::Point<int> getRoundedMousePosition();

    /** Gives a tray window (the popup or the More sub-window), not yet on the desktop, its look:
        always on top, JUCE's own title bar at height 0, neither resizable, draggable nor
        shadowed. Called before the window is placed. */
    static void prepareAsTrayWindow (juce::DocumentWindow& window);

    /** Puts a prepared tray window, once placed, on the desktop and shows it there. */
    static void showAsTrayWindow (juce::DocumentWindow& window);

    /** The corner radius of the panels both tray windows show. */
    static constexpr float panelCornerRadius = 5.0f;

    /** Cuts a tray window to its panel's rounded outline where the desktop cannot show
        transparent corners (no compositing manager, or no 32-bit visual). */
    static void shapeToPanel (juce::DocumentWindow& window);

    /** Lays out the content and keeps the window's shape with it. */
    void resized() override;

    /** The popup's content, owned by the window. */
    SystemTrayContent* getTrayContent() const;

    std::function<void()> closeCallback;

private:
    const juce::Rectangle<int> iconBounds;
    OutsideClickListener outsideClickListener;

    JUCE_DECLARE_NON_COPYABLE (HubSystemTrayWindow)
};

} // namespace Quorvane
