/*
 * Builds the More sub-window around a MoreComponent panel and gives it the tray look before it is
 * placed. It then places the window beside the popup, level with the More button, and reshapes it
 * to the panel's outline after each resize. The button's y and the popup pointer are copied from
 * the button when the window is built.
 */
#include "HubSystemTraySubWindow.h"

#include "HubSystemTrayWindow.h"
#include "MoreButton.h"
#include "MoreComponent.h"
#include "TrayPlacement.h"

namespace Quorvane
{

HubSystemTraySubWindow::HubSystemTraySubWindow (QuorvaneApp& app, MoreButton& button)
    : juce::DocumentWindow (windowNameId, juce::Colours::transparentBlack, 0, false),
      QVObject (app, 0),
      buttonY (button.getY()),
      trayWindow (button.trayWindow)
{
    JUCE_ASSERT_MESSAGE_THREAD

    setOpaque (false);

    auto panel = std::make_unique<MoreComponent> (app, button);
    // The panel is initialised before the window takes ownership and sizes itself to it.
    panel->init();

    setContentOwned (panel.release(), true);
    // Called while the window is still off the desktop, as prepareAsTrayWindow asserts.
    HubSystemTrayWindow::prepareAsTrayWindow (*this);
}

HubSystemTraySubWindow::~HubSystemTraySubWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
}

void HubSystemTraySubWindow::resized()
{
    juce::DocumentWindow::resized();
    // Shaped after the base lays out the content, so the outline follows the panel's new bounds.
    HubSystemTrayWindow::shapeToPanel (*this);
}

int HubSystemTraySubWindow::getDesktopWindowStyleFlags() const
{
    return HubSystemTrayWindow::trayWindowStyleFlags;
}

void HubSystemTraySubWindow::placeBesidePopup()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* panel = getContentComponent();
    // The panel's size, or the window's own when there is no content.
    const juce::Point<int> size (panel != nullptr ? panel->getWidth() : getWidth(),
                                 panel != nullptr ? panel->getHeight() : getHeight());

    const auto mouse = HubSystemTrayWindow::getRoundedMousePosition();
    const auto display = TrayPlacement::findDisplay (StatusBar::getDisplayAreas(), mouse);
    // Without a popup, both rectangles are empty.
    const auto popupBounds = trayWindow != nullptr ? trayWindow->getBounds() : juce::Rectangle<int>();
    const auto iconBounds = trayWindow != nullptr ? trayWindow->getIconBounds() : juce::Rectangle<int>();

    if (!display.has_value())
    {
        // When no display holds the mouse, the window goes right of the popup and 1 pixel below
        // its top plus buttonY. For example, a popup at (100, 50) with width 214 and buttonY 120
        // gives x 314 and y 171.
        setBounds (popupBounds.getRight(), popupBounds.getY() + 1 + buttonY, size.x, size.y);
        return;
    }

    setBounds (TrayPlacement::getSubWindowBounds (*display, iconBounds, popupBounds, buttonY, size));
}

} // namespace Quorvane
