/*
 * Drives the hub's tray from the test side through the status-bar test hooks. The constructor
 * resets the hooks and simulates a tray host before any server starts, and the destructor quits
 * the app before resetting them again. openPopup starts the server only when needed, then clicks
 * the status item and waits until the popup shows. content(), snapshotContent() and
 * hoverMoreButton() assume that popup is open. movePointerTo remembers the last top-level window
 * under the pointer in lastHoveredWindow, so that the next move can tell that window it was left.
 */
#include "TrayTestFixture.h"

#include "BmidiTestHooks.h"
#include "HubSystemTraySubWindow.h"

namespace traytest
{

TrayTest::TrayTest()
{
    // Clears hook state left by an earlier test before the simulated tray host is switched on.
    StatusBar::TestHooks::reset();
    // The virtual display has no tray host of its own.
    StatusBar::TestHooks::simulateTrayHost (true);
}

TrayTest::~TrayTest()
{
    // The server and tray are deleted while the hooks still hold this test's settings; the reset
    // comes after.
    quit();
    StatusBar::TestHooks::reset();
}

Quorvane::HubSystemTray& TrayTest::tray()
{
    // Assumes the app and its server exist; unlike openPopup, nothing here starts them.
    return app->getServer()->getTray();
}

Quorvane::HubSystemTrayWindow* TrayTest::openPopup()
{
    if (app == nullptr || app->getServer() == nullptr)
        startServer();

    if (!StatusBar::TestHooks::clickStatusItem (StatusBar::TestHooks::MouseButton::left))
        return nullptr;

    auto* popup = tray().getPopup();

    if (popup == nullptr || !waitUntilShowing (*popup))
        return nullptr;

    return popup;
}

Quorvane::SystemTrayContent& TrayTest::content()
{
    // Dereferences the popup, so call it only while one is open, for example after openPopup
    // returned non-null.
    return *tray().getPopup()->getTrayContent();
}

juce::Image TrayTest::snapshotContent()
{
    return snapshot (content());
}

void TrayTest::movePointerTo (juce::Point<int> screenPoint)
{
    juce::Desktop::setMousePosition (screenPoint);
    // The result of this wait is ignored: the move below is sent even if the warp never showed up
    // within 1000 ms.
    quorvanetest::runMessageLoopUntil ([screenPoint]
                                       { return juce::Desktop::getMousePosition() == screenPoint; },
                                       1000);

    // A warped pointer does not always reach the windows as motion under a bare X server, so
    // the move is also handed to the window under it (or the one it leaves) as the system
    // would hand it: JUCE then works out enter and exit itself.
    auto* target = juce::Desktop::getInstance().findComponentAt (screenPoint);
    // Over no component at all, the move still goes to the window last hovered, so it hears that
    // the pointer left.
    auto* window = target != nullptr ? target->getTopLevelComponent() : lastHoveredWindow.getComponent();

    // The window left hears of it first, then the one entered.
    auto* left = lastHoveredWindow.getComponent() != window ? lastHoveredWindow.getComponent() : nullptr;

    for (auto* candidate : { left, window })
    {
        // A window without a peer is not on screen and cannot take the event.
        if (candidate == nullptr || candidate->getPeer() == nullptr)
            continue;

        candidate->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                                candidate->getPeer()->globalToLocal (screenPoint.toFloat()),
                                                juce::ModifierKeys(),
                                                juce::MouseInputSource::defaultPressure,
                                                juce::MouseInputSource::defaultOrientation,
                                                juce::Time::currentTimeMillis());
    }

    lastHoveredWindow = target != nullptr ? target->getTopLevelComponent() : nullptr;
    quorvanetest::runMessageLoopFor (30);
}

Quorvane::HubSystemTraySubWindow* TrayTest::hoverMoreButton()
{
    auto& button = content().getMoreButton();
    movePointerTo (button.getScreenBounds().getCentre());
    // Returns null if no sub-window appeared within 2000 ms.
    quorvanetest::runMessageLoopUntil ([&button]
                                       { return button.subWindow != nullptr; },
                                       2000);

    if (button.subWindow != nullptr)
        waitUntilShowing (*button.subWindow);

    return button.subWindow.get();
}

bool TrayTest::waitUntilShowing (juce::Component& window)
{
    // Returns false after 3000 ms when the window is not both showing and backed by a peer.
    return quorvanetest::runMessageLoopUntil ([&window]
                                              { return window.isShowing() && window.getPeer() != nullptr; },
                                              3000);
}

juce::Image TrayTest::snapshot (juce::Component& component)
{
    quorvanetest::runMessageLoopFor (20);
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Button* TrayTest::findButton (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getName() == name)
                return button;

        // Depth-first in child order: a button whose name differs still has its own children
        // searched.
        if (auto* found = findButton (*child, name))
            return found;
    }

    return nullptr;
}

juce::StringArray TrayTest::getVirtualSourceNames()
{
    return Bmidi::TestHooks::getSourceNames();
}

} // namespace traytest
