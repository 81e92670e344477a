// The tray's windows as an X desktop sees them: one native window per popup with a name, the
// desktop's work area as the displays' usable area, clicks in other applications noticed
// through the X server, and rounded windows cut to shape where no compositor runs. The hub's
// server runs in this process; the desktop is driven and read back over the test's own X
// connection.

#include "TrayTestFixture.h"

#include "DisplayAreas.h"
#include "HubSystemTraySubWindow.h"
#include "SimulatedTrayHost.h"
#include "TrayDesktop.h"

using namespace traytest;
using namespace quorvanetest;
using R = juce::Rectangle<int>;

namespace
{
class TrayOnDesktopTest : public TrayTest
{
protected:
    TrayDesktop desktop;
};

unsigned long nativeWindowOf (juce::Component& window)
{
    return (unsigned long) (juce::pointer_sized_uint) window.getWindowHandle();
}
} // namespace

TEST_F (TrayOnDesktopTest, EachTrayWindowIsOneNamedNativeWindow)
{
    startServer();
    desktop.startCountingNewWindows();

    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (desktop.countNewWindows(), 1) << "the popup is made once, with its final style";
    EXPECT_EQ (popup->getDesktopWindowStyleFlags(), juce::ComponentPeer::windowIsTemporary);
    EXPECT_TRUE (desktop.findShownWindow ("Quorvane Hub").has_value());

    auto* subWindow = hoverMoreButton();
    ASSERT_NE (subWindow, nullptr);
    EXPECT_EQ (desktop.countNewWindows(), 2) << "the More window is made once too";
    EXPECT_EQ (subWindow->getDesktopWindowStyleFlags(), juce::ComponentPeer::windowIsTemporary);
    EXPECT_TRUE (desktop.findShownWindow ("Quorvane Hub Inputs").has_value());
}

// A window mapped first and moved after shows a frame elsewhere, and a click read in between
// goes to the wrong place: both tray windows are first shown where they stay.
TEST_F (TrayOnDesktopTest, EachTrayWindowIsFirstShownWhereItStays)
{
    startServer();
    desktop.startRecordingWindows();

    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    auto* subWindow = hoverMoreButton();
    ASSERT_NE (subWindow, nullptr);
    runMessageLoopFor (200);

    const auto recorded = desktop.getRecordedWindows();

    for (auto* window : { static_cast<juce::Component*> (popup), static_cast<juce::Component*> (subWindow) })
    {
        SCOPED_TRACE (window->getName());
        const auto places = findShownPlaces (recorded, nativeWindowOf (*window));
        ASSERT_TRUE (places.whenFirstShown.has_value()) << recorded.joinIntoString ("\n");
        EXPECT_EQ (*places.whenFirstShown, window->getScreenBounds()) << recorded.joinIntoString ("\n");

        for (const auto& place : places.afterwards)
            EXPECT_EQ (place, window->getScreenBounds()) << recorded.joinIntoString ("\n");
    }
}

TEST_F (TrayOnDesktopTest, DisplaysUsableAreaIsTheDesktopsWorkArea)
{
    struct Case
    {
        const char* name;
        std::vector<long> currentDesktop, workAreas, gtkWorkAreasOfDesktop1;
        R expected;
    };

    const Case cases[] = {
        { "no work area published", {}, {}, {}, R (0, 0, 1280, 1024) },
        { "a panel at the top", {}, { 0, 24, 1280, 1000 }, {}, R (0, 24, 1280, 1000) },
        { "a panel at the bottom, second desktop", { 1 }, { 0, 0, 1280, 1024, 0, 0, 1280, 990 }, {}, R (0, 0, 1280, 990) },
        { "GTK's per-monitor areas come first", { 1 }, { 0, 0, 1280, 1024, 0, 0, 1280, 990 }, { 0, 30, 1200, 994 }, R (0, 30, 1200, 994) },
        { "an area beyond the display changes nothing", {}, { 2000, 0, 100, 100 }, {}, R (0, 0, 1280, 1024) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        desktop.setRootCardinals ("_NET_CURRENT_DESKTOP", c.currentDesktop);
        desktop.setRootCardinals ("_NET_WORKAREA", c.workAreas);
        desktop.setRootCardinals ("_GTK_WORKAREAS_D1", c.gtkWorkAreasOfDesktop1);

        const auto displays = StatusBar::getDisplayAreas();
        ASSERT_EQ (displays.size(), 1u);
        EXPECT_EQ (displays[0].totalArea, R (0, 0, 1280, 1024));
        EXPECT_EQ (displays[0].userArea, c.expected);
    }
}

TEST_F (TrayOnDesktopTest, PopupAndMoreWindowOpenInsideTheWorkArea)
{
    // A panel 24 high along the top edge, its tray icon in it.
    desktop.setWorkArea ({ 0, 24, 1280, 1000 });
    startServer();

    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getY(), 24) << "below the panel, leaving the icon free";

    auto* subWindow = hoverMoreButton();
    ASSERT_NE (subWindow, nullptr);
    EXPECT_EQ (subWindow->getBounds(), R (popup->getRight(), 24 + 1 + 125, 280, 206));
}

TEST_F (TrayOnDesktopTest, ClickInAnotherApplicationClosesThePopupButClicksOnItDoNot)
{
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);

    // A click on the popup itself is the popup's own.
    desktop.click (popup->getScreenBounds().getCentre().withY (popup->getY() + 15));
    runMessageLoopFor (300);
    EXPECT_EQ (tray().getPopup(), popup);
    EXPECT_TRUE (popup->isVisible());

    desktop.openOtherWindow ({ 600, 600, 200, 200 });
    desktop.click ({ 700, 700 });
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return tray().getPopup() == nullptr; }))
        << "a real click in another window closes the popup";
    EXPECT_EQ (StatusBar::TestHooks::getNumInstalledMonitors(), 0);
}

// On a busy machine the hub reads a press late, after the pointer has moved on: the message
// loop is held here between the press and the move to make that order certain.
TEST_F (TrayOnDesktopTest, APressCountsWhereItHappenedNotWhereThePointerIsWhenTheHubReadsIt)
{
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    const auto onPopup = popup->getScreenBounds().getCentre().withY (popup->getY() + 15);
    desktop.openOtherWindow ({ 600, 600, 200, 200 });

    desktop.click (onPopup);
    desktop.movePointer ({ 700, 700 });
    runMessageLoopFor (300);
    ASSERT_EQ (tray().getPopup(), popup) << "a press on the popup, the pointer moved off it since";
    EXPECT_TRUE (popup->isVisible()) << "a press on the popup, the pointer moved off it since";

    desktop.click ({ 700, 700 });
    desktop.movePointer (onPopup);
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return tray().getPopup() == nullptr; }))
        << "a press in another window, the pointer moved onto the popup since";
}

// A tray host that restarts makes the icon's window anew and maps it itself, which may happen
// just as the hub starts to follow the window: with the pointer resting where it appears, a
// press on the icon is still its own, and closes the popup instead of counting as a click
// elsewhere that hides it, after which the icon's press would open it again.
TEST_F (TrayOnDesktopTest, TheIconMappedJustAsTheHubStartsFollowingItStillOwnsItsPresses)
{
    StatusBar::TestHooks::simulateTrayHost (false);
    const SimulatedTrayHost host;
    ASSERT_TRUE (host.ownsSelection());
    startServer();

    // The simulated host takes no icon in: the test shows the icon's window as a host would,
    // away from where the popup opens.
    const auto iconWindow = desktop.findUndockedIconWindow();
    ASSERT_TRUE (iconWindow.has_value());
    const juce::Point<int> iconPlace (600, 600), onIcon (610, 610);
    bool mapped = false;

    StatusBar::TestHooks::setOnStartingToWatchAWindow ([&] (unsigned long window)
                                                       {
                                                           if (window != *iconWindow || mapped)
                                                               return;

                                                           desktop.movePointer (onIcon);
                                                           desktop.showWindowAt (window, iconPlace);
                                                           mapped = true; });
    auto* popup = openPopup();
    StatusBar::TestHooks::setOnStartingToWatchAWindow (nullptr);
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (mapped) << "the popup's monitor started to follow the icon's window";
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return StatusBar::TestHooks::getStatusItemBounds().getPosition() == iconPlace; }));

    desktop.click (onIcon);
    EXPECT_TRUE (runMessageLoopUntil ([this, popup]
                                      { return tray().getPopup() != popup; }));
    runMessageLoopFor (300);
    EXPECT_EQ (tray().getPopup(), nullptr) << "the click on the icon closed the popup";
}

// JUCE reads its X connection when the connection's socket has data. A request of its own that
// waits for a reply (a pointer query, a paint check) reads the events that came before the reply
// off the socket; a click read that way must still reach the popup without a further event. The
// message thread makes such a request here between the click and its next turn.
TEST_F (TrayOnDesktopTest, AClickReadOffTheDisplayAlongWithAReplyStillReachesThePopup)
{
    struct PressCounter : public juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
        int presses = 0;
    };

    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    PressCounter counter;
    popup->addMouseListener (&counter, true);

    for (int click = 1; click <= 3; ++click)
    {
        SCOPED_TRACE (click);
        desktop.click (popup->getScreenBounds().getCentre().withY (popup->getY() + 15));
        StatusBar::TestHooks::readJuceEventsAlongWithAReply();
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return counter.presses == click; },
                                          3000));
    }

    popup->removeMouseListener (&counter);
}

// Looking at JUCE's queue takes a wake-up of the hub each time; only clicks on the hub's own
// windows need it, so the hub left alone, nothing of it shown, is not woken for it.
TEST_F (TrayOnDesktopTest, JucesQueueIsLookedAtOnlyWhileAWindowOfTheHubIsUp)
{
    using StatusBar::TestHooks::isDrainingJuceEvents;

    startServer();
    EXPECT_FALSE (isDrainingJuceEvents()) << "the hub left alone";

    ASSERT_NE (openPopup(), nullptr);
    EXPECT_TRUE (isDrainingJuceEvents()) << "the popup open";
    ASSERT_NE (hoverMoreButton(), nullptr);
    EXPECT_TRUE (isDrainingJuceEvents()) << "the More window open";

    ASSERT_TRUE (StatusBar::TestHooks::clickStatusItem (StatusBar::TestHooks::MouseButton::left));
    ASSERT_EQ (tray().getPopup(), nullptr);
    EXPECT_FALSE (isDrainingJuceEvents()) << "the popup closed by a click on the icon";

    ASSERT_NE (openPopup(), nullptr);
    StatusBar::TestHooks::simulateClickInAnotherApplication();
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return tray().getPopup() == nullptr; }));
    EXPECT_FALSE (isDrainingJuceEvents()) << "the popup closed by a click elsewhere";
}

TEST_F (TrayOnDesktopTest, WithoutACompositorTheWindowsTakeTheirPanelsRoundedShape)
{
    struct Case
    {
        const char* name;
        bool compositing;
    };

    for (const auto& c : { Case{ "no compositor", false }, Case{ "a compositor", true } })
    {
        SCOPED_TRACE (c.name);

        if (c.compositing)
            desktop.ownSelection ("_NET_WM_CM_S0");

        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr);
        auto* subWindow = hoverMoreButton();
        ASSERT_NE (subWindow, nullptr);

        for (auto* window : { static_cast<juce::Component*> (popup), static_cast<juce::Component*> (subWindow) })
        {
            const auto handle = nativeWindowOf (*window);
            const auto middle = window->getLocalBounds().getCentre();

            EXPECT_TRUE (desktop.shapeContains (handle, middle));
            EXPECT_TRUE (desktop.shapeContains (handle, { 1, middle.y })) << "the panel's edge";
            EXPECT_TRUE (desktop.shapeContains (handle, { 6, 1 })) << "the panel's top edge beside the corner";
            EXPECT_EQ (desktop.shapeContains (handle, { 0, 0 }), c.compositing) << "outside the panel";
            EXPECT_EQ (desktop.shapeContains (handle, { 1, 1 }), c.compositing) << "outside the rounded corner";
            EXPECT_EQ (desktop.shapeContains (handle, { window->getWidth() - 2, window->getHeight() - 2 }), c.compositing);
        }

        ASSERT_TRUE (StatusBar::TestHooks::clickStatusItem (StatusBar::TestHooks::MouseButton::left));
    }
}
