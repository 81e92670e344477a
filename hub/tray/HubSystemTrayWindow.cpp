#include "HubSystemTrayWindow.h"

#include "GlobalMouseMonitor.h"
#include "HubSystemTraySubWindow.h"
#include "MoreButton.h"
#include "SystemTrayContent.h"
#include "TrayPlacement.h"
#include "WindowShape.h"

namespace Quorvane
{

HubSystemTrayWindow::HubSystemTrayWindow (QuorvaneApp& app, juce::Rectangle<int> statusItemBounds, std::function<void()> callback)
    : juce::DocumentWindow (windowNameId, juce::Colours::transparentBlack, 0, false),
      QVObject (app, 0),
      closeCallback (std::move (callback)),
      iconBounds (statusItemBounds),
      outsideClickListener ([this]
                            { handleOutsideClick(); })
{
    JUCE_ASSERT_MESSAGE_THREAD

    setOpaque (false);
    setContentOwned (new SystemTrayContent (app, *this), true);
    prepareAsTrayWindow (*this);
}

void HubSystemTrayWindow::prepareAsTrayWindow (juce::DocumentWindow& window)
{
    // Every setting that would rebuild a native window is made before the window goes onto
    // the desktop, so that it gets one native window with its final style flags; and before
    // it is placed, as the title bar's height sets the content's.
    jassert (!window.isOnDesktop());

    window.setAlwaysOnTop (true);
    window.setUsingNativeTitleBar (false);
    window.setResizable (false, false);
    window.setDropShadowEnabled (false);
    window.setTitleBarHeight (0);
    window.setDraggable (false);
}

void HubSystemTrayWindow::showAsTrayWindow (juce::DocumentWindow& window)
{
    // The native window is made where the window stands now and mapped only below, so the
    // first frame the screen shows of it is at its place.
    jassert (!window.isOnDesktop());

    window.addToDesktop();
    shapeToPanel (window);

    // Before it shows, so that a press on it counts as the hub's own wherever the pointer has
    // gone by the time the press is read.
    StatusBar::GlobalMouseMonitor::watchOwnWindow (window);
    window.setVisible (true);
}

void HubSystemTrayWindow::shapeToPanel (juce::DocumentWindow& window)
{
    const auto* panel = window.getContentComponent();

    if (panel == nullptr)
        return;

    juce::Path outline;
    outline.addRoundedRectangle (panel->getBounds().toFloat(), panelCornerRadius);
    StatusBar::WindowShape::shapeUnlessSeeThrough (window, outline);
}

void HubSystemTrayWindow::resized()
{
    juce::DocumentWindow::resized();
    shapeToPanel (*this);
}

HubSystemTrayWindow::~HubSystemTrayWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
}

int HubSystemTrayWindow::getDesktopWindowStyleFlags() const
{
    return trayWindowStyleFlags;
}

juce::Point<int> HubSystemTrayWindow::getRoundedMousePosition()
{
    // JUCE 7 keeps Desktop::getMousePositionFloat() to itself; the main mouse source gives
    // the same unrounded position.
    return TrayPlacement::roundMousePosition (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
}

SystemTrayContent* HubSystemTrayWindow::getTrayContent() const
{
    return dynamic_cast<SystemTrayContent*> (getContentComponent());
}

void HubSystemTrayWindow::placeNearMouse (int height)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto mouse = getRoundedMousePosition();
    const auto display = TrayPlacement::findDisplay (StatusBar::getDisplayAreas(), mouse);

    if (!display.has_value())
    {
        setBounds (mouse.x, mouse.y, TrayPlacement::popupWidth, height);
        return;
    }

    setBounds (TrayPlacement::getPopupBounds (*display, iconBounds, mouse, height));
}

void HubSystemTrayWindow::handleOutsideClick()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* content = getTrayContent())
    {
        if (auto* subWindow = content->getMoreButton().subWindow.get())
        {
            const auto mouse = getRoundedMousePosition();

            if (subWindow->getScreenBounds().contains (mouse))
                return;
        }
    }

    setVisible (false);

    if (closeCallback)
        closeCallback();
}

} // namespace Quorvane
