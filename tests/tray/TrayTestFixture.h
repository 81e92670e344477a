#pragma once

// Fixture of the tray's window tests: the hub's server inside the test process on a virtual
// display, with its real status item, popup and More sub-window, driven through the
// status-bar layer's test hooks; and helpers that read a window's own image. Message thread.

#include "HubServerFixture.h"
#include "HubSystemTray.h"
#include "JuceAssertionWatch.h"
#include "StatusBarTestHooks.h"
#include "SystemTrayContent.h"

namespace traytest
{

class TrayTest : public quorvanetest::HubServerFixture
{
public:
    /** The component's own image, after the pending paints have run. */
    static juce::Image snapshot (juce::Component& component);

protected:
    TrayTest();
    ~TrayTest() override;

    Quorvane::HubSystemTray& tray();

    /** Starts the server when needed, clicks the status item with the left button and waits
        until the popup shows; null when no popup opened. */
    Quorvane::HubSystemTrayWindow* openPopup();

    Quorvane::SystemTrayContent& content();

    /** The popup's content as drawn, after the pending paints have run. */
    juce::Image snapshotContent();

    /** Puts the pointer on a point of the screen and lets the windows hear of it. */
    void movePointerTo (juce::Point<int> screenPoint);

    /** Moves the pointer onto the More button and waits for the sub-window. */
    Quorvane::HubSystemTraySubWindow* hoverMoreButton();

    static bool waitUntilShowing (juce::Component& window);

    /** Searches the component and its children for a button with that name. */
    static juce::Button* findButton (juce::Component& parent, const juce::String& name);

    static juce::StringArray getVirtualSourceNames();

private:
    quorvanetest::JuceAssertionWatch assertionWatch;
    juce::Component::SafePointer<juce::Component> lastHoveredWindow;
};

} // namespace traytest
