// The built hub's tray beside panels as they are without a window manager (no work area
// published, only the panel's own strut, or not even that) and along the bottom edge; its
// icon's window as tray hosts read it; and the hub's X requests where a host ends or lets the
// icon reach out of its place, checked by what a Debug hub prints for each X error.

#include "HubFiles.h"
#include "HubProcess.h"
#include "TestSupport.h"
#include "TrayDesktop.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvanetest;
using R = juce::Rectangle<int>;

namespace
{
constexpr int popupWidth = 214, popupHeight = 200;
constexpr auto popupName = "Quorvane Hub";

// JUCE's Debug builds print each X error the program's requests earn.
void expectNoXError (const HubProcess& hub)
{
    const auto log = hub.readLog();
    EXPECT_FALSE (log.contains ("X returned")) << log;
    EXPECT_FALSE (log.contains ("X Error")) << log;
    EXPECT_FALSE (log.contains ("Assertion failure")) << log;
}

class HubBesideAPanel : public TempHomeTest
{
protected:
    std::optional<R> waitForIcon()
    {
        return TrayDesktop::waitUntilSettled ([&]
                                              { return desktop.findDockedIcon(); },
                                              [] (R)
                                              { return true; });
    }

    std::optional<R> openPopup (R icon)
    {
        desktop.click (icon.getCentre());
        return TrayDesktop::waitUntilSettled ([&]
                                              { return desktop.findShownWindow (popupName); },
                                              [] (R window)
                                              { return window.getWidth() == popupWidth && window.getHeight() == popupHeight; });
    }

    // Whether the icon shows its drawing: some of its pixels stand out from the panel.
    bool isIconDrawn (R icon) const
    {
        return desktop.countPixelsStandingOut (icon) > 20;
    }

    void quit (HubProcess& hub)
    {
        hub.sendSignal (SIGTERM);
        EXPECT_EQ (hub.waitForExit (quorvanetest::HubProcess::quitTimeoutMs), 0) << hub.readLog();
    }

    TrayDesktop desktop;
};

struct Panel
{
    const char* name;
    TrayHostProcess::Kind host;
    PanelEdge edge;
    bool workAreaPublished;
};

class PopupBesideAPanel : public HubBesideAPanel,
                          public ::testing::WithParamInterface<Panel>
{
};

TEST_P (PopupBesideAPanel, OpensNextToTheIconWithoutCoveringItAndASecondClickClosesIt)
{
    const auto panel = GetParam();
    const auto workArea = desktop.getAreaBeside (panel.edge, TrayHostProcess::panelHeight);

    if (panel.workAreaPublished)
        desktop.setWorkArea (workArea);

    TrayHostProcess host (panel.host, panel.edge);
    ASSERT_TRUE (host.start());
    HubProcess hub;
    ASSERT_GE (hub.startAndWaitForPort (15000), 2) << hub.readLog();

    const auto icon = waitForIcon();
    ASSERT_TRUE (icon.has_value()) << "no icon docked in the tray";

    // Beside the panel where its strip is reserved; where it is not, the panel's strip is part
    // of the work area and the popup stands right next to the icon, on the screen.
    const auto stripReserved = host.reservesItsStrip() || panel.workAreaPublished;
    const auto area = stripReserved ? workArea : desktop.getScreenBounds();

    // The icon's every point is its own while the popup shows, never a row of the popup (Quit
    // among them): the same point again, and one in the icon's upper part to the right, where
    // the popup's transparent border does not lie.
    const juce::Point<int> closingClicks[] = { icon->getCentre(), { icon->getRight() - 4, icon->getY() + 4 } };

    for (const auto closingClick : closingClicks)
    {
        SCOPED_TRACE ("closing click at " + closingClick.toString());

        const auto popup = openPopup (*icon);
        ASSERT_TRUE (popup.has_value()) << hub.readLog();
        EXPECT_FALSE (popup->intersects (*icon)) << "popup " << popup->toString() << " over the icon " << icon->toString();
        EXPECT_TRUE (area.contains (*popup)) << popup->toString();

        if (panel.edge == PanelEdge::top)
            EXPECT_EQ (popup->getY(), stripReserved ? workArea.getY() : icon->getBottom()) << popup->toString();
        else
            EXPECT_EQ (popup->getBottom(), stripReserved ? workArea.getBottom() : icon->getY()) << popup->toString();

        // On the icon's side of the screen and reaching over its column.
        EXPECT_LE (popup->getX(), icon->getCentreX());
        EXPECT_GE (popup->getRight(), icon->getCentreX());

        desktop.click (closingClick);
        EXPECT_TRUE (TrayDesktop::waitFor ([&]
                                           { return !desktop.findShownWindow (popupName).has_value(); }))
            << "a click on the icon closes the popup";
        runMessageLoopFor (300);
        ASSERT_TRUE (hub.isRunning()) << "a click on the icon quit the hub\n"
                                      << hub.readLog();
    }

    quit (hub);
    expectNoXError (hub);
}

using Kind = TrayHostProcess::Kind;

INSTANTIATE_TEST_SUITE_P (Panels,
                          PopupBesideAPanel,
                          ::testing::Values (Panel{ "TopPanelWithOnlyItsStrut", Kind::trayer, PanelEdge::top, false },
                                             Panel{ "BottomPanelWithOnlyItsStrut", Kind::trayer, PanelEdge::bottom, false },
                                             Panel{ "BottomPanelWithAWorkArea", Kind::trayer, PanelEdge::bottom, true },
                                             Panel{ "OwnHostAtTheBottomReservingNothing", Kind::ownXEmbedHost, PanelEdge::bottom, false },
                                             Panel{ "OwnHostAtTheTopReservingNothing", Kind::ownXEmbedHost, PanelEdge::top, false },
                                             Panel{ "TrayerWithItsDefaultsAtTheBottom", Kind::trayerWithItsDefaults, PanelEdge::bottom, false },
                                             Panel{ "TrayerWithItsDefaultsAtTheTop", Kind::trayerWithItsDefaults, PanelEdge::top, false }),
                          [] (const ::testing::TestParamInfo<Panel>& panelInfo)
                          { return std::string (panelInfo.param.name); });

TEST_F (HubBesideAPanel, IconWindowCarriesTheClassOfTheHubsWindowsAndItsProcessId)
{
    TrayHostProcess host (TrayHostProcess::Kind::trayer, PanelEdge::top);
    ASSERT_TRUE (host.start());
    HubProcess hub;
    ASSERT_GE (hub.startAndWaitForPort (15000), 2) << hub.readLog();

    const auto icon = waitForIcon();
    ASSERT_TRUE (icon.has_value());
    const auto iconWindow = desktop.findDockedIconWindow();
    ASSERT_TRUE (iconWindow.has_value());

    ASSERT_TRUE (openPopup (*icon).has_value());
    const auto popupWindow = desktop.findShownWindowId (popupName);
    ASSERT_TRUE (popupWindow.has_value());

    EXPECT_EQ (desktop.getWindowClass (*popupWindow), juce::StringArray ({ "Quorvane Hub", "Quorvane Hub" }));
    EXPECT_EQ (desktop.getWindowClass (*iconWindow), desktop.getWindowClass (*popupWindow));
    EXPECT_EQ (desktop.getWindowCardinals (*iconWindow, "_NET_WM_PID"), std::vector<long>{ hub.getProcessId() });

    quit (hub);
    expectNoXError (hub);
}

// A host that ends takes the icon's window along unless it kept it in its save-set (trayer
// does, a bare host does not); and a host may leave the icon reaching out of its place, here
// out of the panel and above the screen. Each starts once the hub has drawn its icon, so that
// no drawing is under way when the host ends.
enum class Mishap
{
    trayerKilled,
    bareHostKilledWithTheIcon,
    iconReachingOutOfItsPlace
};

struct MishapCase
{
    const char* name;
    Mishap mishap;
};

class HostMishap : public HubBesideAPanel,
                   public ::testing::WithParamInterface<MishapCase>
{
protected:
    bool waitUntilIconDrawn (const std::function<void()>& runHost = {})
    {
        return TrayDesktop::waitFor ([&]
                                     {
                                         if (runHost)
                                             runHost();

                                         const auto icon = desktop.findDockedIcon();
                                         return icon.has_value() && isIconDrawn (*icon); });
    }
};

TEST_P (HostMishap, CostsTheHubNoXError)
{
    HubProcess hub;
    ASSERT_GE (hub.startAndWaitForPort (15000), 2) << hub.readLog();
    TrayHostProcess trayer (TrayHostProcess::Kind::trayer, PanelEdge::top);

    switch (GetParam().mishap)
    {
        case Mishap::trayerKilled:
            ASSERT_TRUE (trayer.start());
            ASSERT_TRUE (waitUntilIconDrawn());
            trayer.kill();
            break;

        case Mishap::bareHostKilledWithTheIcon:
        {
            BareTrayHost bareHost;
            ASSERT_TRUE (bareHost.start());
            ASSERT_TRUE (waitUntilIconDrawn ([&]
                                             { bareHost.dispatch(); }));
            bareHost.kill();
            break;
        }

        case Mishap::iconReachingOutOfItsPlace:
            ASSERT_TRUE (trayer.start());
            ASSERT_TRUE (waitUntilIconDrawn());
            ASSERT_TRUE (desktop.moveDockedIconsPlace ({ 0, -8 }));

            // The part on the screen shows the drawing, which shows that the hub has drawn it there.
            EXPECT_TRUE (TrayDesktop::waitFor ([&]
                                               {
                                                   const auto icon = desktop.findDockedIcon();
                                                   return icon.has_value() && isIconDrawn (icon->getIntersection (desktop.getScreenBounds())); }))
                << "the icon is drawn where it shows";
            break;
    }

    // After a host's end the hub draws its icon anew in a new trayer, which shows that it has
    // handled all that went before.
    if (GetParam().mishap != Mishap::iconReachingOutOfItsPlace)
    {
        ASSERT_TRUE (trayer.start());
        EXPECT_TRUE (waitUntilIconDrawn());
    }

    quit (hub);
    expectNoXError (hub);
}

INSTANTIATE_TEST_SUITE_P (Mishaps,
                          HostMishap,
                          ::testing::Values (MishapCase{ "TrayerKilled", Mishap::trayerKilled },
                                             MishapCase{ "BareHostKilledWithTheIcon", Mishap::bareHostKilledWithTheIcon },
                                             MishapCase{ "IconReachingOutOfItsPlace", Mishap::iconReachingOutOfItsPlace }),
                          [] (const ::testing::TestParamInfo<MishapCase>& mishapInfo)
                          { return std::string (mishapInfo.param.name); });

} // namespace
