// The built hub's tray beside panels as they are without a window manager (no work area
// published, only the panel's own strut, or not even that) and along the bottom edge; its
// icon's window as tray hosts read it; and the hub's X requests where a host ends or lets the
// icon reach out of its place, checked by what a Debug hub prints for each X error.

#include "HubFiles.h"
#include "HubProcess.h"
#include "PopupGeometry.h"
#include "TestSupport.h"
#include "TrayDesktop.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

using namespace quorvanetest;
using R = juce::Rectangle<int>;

namespace
{
constexpr int popupWidth = 214, popupHeight = 200;
constexpr auto popupName = "Quorvane Hub", moreName = "Quorvane Hub Inputs";

// The status item's icon's size in logical pixels (StatusBar::StatusItem::iconSize).
constexpr int statusItemIconSize = 20;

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

    // The popup once it has settled, size on the screen's pixels: popupWidth x popupHeight
    // times the desktop's scale.
    std::optional<R> openPopup (R icon, juce::Point<int> size = { popupWidth, popupHeight })
    {
        desktop.click (icon.getCentre());
        return TrayDesktop::waitUntilSettled ([&]
                                              { return desktop.findShownWindow (popupName); },
                                              [size] (R window)
                                              { return window.getWidth() == size.x && window.getHeight() == size.y; });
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

    // A click on the icon while the popup is open closes it, and only that: the hub runs on.
    void expectAClickOnTheIconClosesThePopup (juce::Point<int> click, HubProcess& hub)
    {
        desktop.click (click);
        EXPECT_TRUE (TrayDesktop::waitFor ([&]
                                           { return !desktop.findShownWindow (popupName).has_value(); }))
            << "a click on the icon closes the popup";
        runMessageLoopFor (300);
        ASSERT_TRUE (hub.isRunning()) << "a click on the icon quit the hub\n"
                                      << hub.readLog();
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

        expectAClickOnTheIconClosesThePopup (closingClick, hub);
        if (HasFatalFailure())
            return;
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

// A desktop that draws at a scale: JUCE then works in logical units (the screen's pixels
// divided by the scale) while X and the tray host work in the screen's pixels. The desktop
// says so through its XSETTINGS manager (XFCE, MATE, xsettingsd), through Ubuntu's per-monitor
// setting (the only one that can be fractional), or, where nothing says, through the screen's
// resolution (96 dots per inch a unit). JUCE takes any of them only where a window manager
// publishes a work area: here one that sees no strut, as openbox does beside trayer with its
// defaults.
enum class ScaleFrom
{
    desktopSettings,
    ubuntuMonitorSettings,
    screenResolution
};

struct ScaledDesktop
{
    const char* name;
    ScaleFrom source;
    double scale;
};

// Names the case in test listings instead of its raw bytes.
void PrintTo (const ScaledDesktop& scaled, std::ostream* out)
{
    *out << scaled.name;
}

// Starts before the fixture's desktop connects, which then connects to it.
class ScreenOfTheTestsOwn
{
protected:
    explicit ScreenOfTheTestsOwn (const VirtualDisplay::Options& options)
        : screen (options)
    {
    }

    VirtualDisplay screen;
};

class PopupBesideAPanelAtAScale : public ::testing::WithParamInterface<ScaledDesktop>,
                                  public ScreenOfTheTestsOwn,
                                  public HubBesideAPanel
{
protected:
    PopupBesideAPanelAtAScale()
        : ScreenOfTheTestsOwn ({ { 1920, 1080 }, GetParam().source == ScaleFrom::screenResolution ? juce::roundToInt (96 * GetParam().scale) : 0 })
    {
    }

    // Publishes the desktop's scale as the case's source does, for programs started from now on.
    void publishScale()
    {
        const auto& param = GetParam();

        switch (param.source)
        {
            case ScaleFrom::desktopSettings:
                desktop.publishXSettings ({ { "Gdk/WindowScalingFactor", juce::roundToInt (param.scale) } });
                break;

            case ScaleFrom::ubuntuMonitorSettings:
                // Ubuntu keeps each monitor's scale in eighths in dconf, by the output's name: Xvfb's
                // only output is "screen".
                storeInDconf ("com/ubuntu/user-interface", "scale-factor", "{'screen': " + juce::String (juce::roundToInt (param.scale * 8)) + "}");
                break;

            case ScaleFrom::screenResolution:
                // Nothing else says: GNOME's settings, which JUCE asks next, are not installed for
                // the hub, and its resolution is the screen's.
                environment.push_back (std::make_unique<ScopedEnvironmentVariable> ("XDG_DATA_DIRS", tempHome.getHome().getChildFile ("no-data").getFullPathName()));
                break;
        }
    }

    // Stores the key in the user's dconf database, as dconf's own tools would, without its service.
    void storeInDconf (const juce::String& path, const juce::String& key, const juce::String& value)
    {
        const auto config = tempHome.getHome().getChildFile (".config");
        const auto keyFiles = tempHome.getHome().getChildFile ("dconf-keys");
        ASSERT_TRUE (config.getChildFile ("dconf").createDirectory() && keyFiles.createDirectory());
        ASSERT_TRUE (keyFiles.getChildFile ("scale").replaceWithText ("[" + path + "]\n" + key + "=" + value + "\n"));
        environment.push_back (std::make_unique<ScopedEnvironmentVariable> ("XDG_CONFIG_HOME", config.getFullPathName()));

        juce::ChildProcess compile;
        ASSERT_TRUE (compile.start (juce::StringArray{ "dconf", "compile", config.getChildFile ("dconf/user").getFullPathName(), keyFiles.getFullPathName() },
                                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            << "dconf is not installed (scripts/install-deps.sh installs dconf-cli)";
        const auto output = compile.readAllProcessOutput();
        ASSERT_TRUE (compile.waitForProcessToFinish (10000)) << output;
        ASSERT_EQ (compile.getExitCode(), 0u) << output;
    }

    // Opens the popup beside trayer with its defaults along that edge, twice, and closes it each
    // time with a click on the icon; the More window too, the first time.
    void checkBeside (PanelEdge edge, HubProcess& hub)
    {
        const auto scale = GetParam().scale;
        const auto screenBounds = desktop.getScreenBounds();

        // A window's logical edge lies within one logical pixel of the icon's: that many of the
        // screen's.
        const auto logicalPixel = (int) std::ceil (scale);

        SCOPED_TRACE (edge == PanelEdge::bottom ? "trayer at the bottom" : "trayer at the right");
        TrayHostProcess host (TrayHostProcess::Kind::trayerWithItsDefaults, edge);
        ASSERT_TRUE (host.start());

        const auto icon = waitForIcon();
        ASSERT_TRUE (icon.has_value()) << "no icon docked in the tray";

        // The icon asks for its logical size at the desktop's scale, and trayer gives it that
        // much along the panel (and the panel's thickness across it).
        const auto iconSize = juce::roundToInt (statusItemIconSize * scale);
        EXPECT_EQ (edge == PanelEdge::bottom ? icon->getWidth() : icon->getHeight(), iconSize) << "icon " << icon->toString();

        // Each point of the icon stays its own while the popup shows: the opening point again,
        // and one in its upper right.
        const juce::Point<int> closingClicks[] = { icon->getCentre(), { icon->getRight() - 4, icon->getY() + 4 } };

        for (const auto closingClick : closingClicks)
        {
            SCOPED_TRACE ("icon at " + icon->toString() + ", closing click at " + closingClick.toString());

            const auto popup = openPopup (*icon, popupgeometry::onScreen (popupWidth, popupHeight, scale));
            ASSERT_TRUE (popup.has_value()) << hub.readLog();
            ASSERT_EQ (juce::Point<int> (popup->getWidth(), popup->getHeight()), popupgeometry::onScreen (popupWidth, popupHeight, scale))
                << "the hub does not draw at the desktop's scale";
            const auto popupWindow = desktop.findShownWindowId (popupName);
            ASSERT_TRUE (popupWindow.has_value());

            EXPECT_TRUE (screenBounds.contains (*popup)) << "popup " << popup->toString();
            EXPECT_FALSE (popup->intersects (*icon)) << "popup " << popup->toString();

            // Right next to the icon, as the panel reserves no strip, and reaching over its
            // place along the edge.
            if (edge == PanelEdge::bottom)
            {
                EXPECT_LE (icon->getY() - popup->getBottom(), logicalPixel) << "popup " << popup->toString();
                EXPECT_TRUE (popup->getX() <= icon->getCentreX() && icon->getCentreX() <= popup->getRight()) << "popup " << popup->toString();
            }
            else
            {
                EXPECT_LE (icon->getX() - popup->getRight(), logicalPixel) << "popup " << popup->toString();
                EXPECT_TRUE (popup->getY() <= icon->getCentreY() && icon->getCentreY() <= popup->getBottom()) << "popup " << popup->toString();
            }

            // The More window, the first time, keeps to the same part of the screen.
            if (closingClick == closingClicks[0])
            {
                desktop.movePointer (popupgeometry::moreButtonCentre (*popup, scale));
                const auto moreSize = popupgeometry::onScreen (popupgeometry::moreWidth, popupgeometry::moreHeight, scale);
                const auto more = TrayDesktop::waitUntilSettled ([&]
                                                                 { return desktop.findShownWindow (moreName); },
                                                                 [moreSize] (R window)
                                                                 { return window.getWidth() == moreSize.x && window.getHeight() == moreSize.y; });
                ASSERT_TRUE (more.has_value()) << hub.readLog();
                EXPECT_TRUE (screenBounds.contains (*more)) << "More window " << more->toString();
                EXPECT_FALSE (more->intersects (*icon)) << "More window " << more->toString();
                EXPECT_FALSE (more->intersects (*popup)) << "More window " << more->toString();
            }

            // Each window's first frame is where it settled.
            const auto recorded = desktop.getRecordedWindows();

            for (const auto* name : { popupName, moreName })
            {
                if (const auto window = desktop.findShownWindowId (name))
                {
                    EXPECT_EQ (findShownPlaces (recorded, *window).whenFirstShown, desktop.findShownWindow (name))
                        << name << " first shown elsewhere:\n"
                        << recorded.joinIntoString ("\n");
                }
            }

            expectAClickOnTheIconClosesThePopup (closingClick, hub);
            if (HasFatalFailure())
                return;
        }
    }

    // A popup that a failed check left open would take the next opening click for its closing
    // one: a click on the empty desktop, in another application as the hub sees it, closes it.
    void closeAnyPopupLeftOpen()
    {
        if (!desktop.findShownWindow (popupName).has_value())
            return;

        desktop.click (desktop.getScreenBounds().getCentre());
        TrayDesktop::waitFor ([&]
                              { return !desktop.findShownWindow (popupName).has_value(); });
    }

    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment;
};

TEST_P (PopupBesideAPanelAtAScale, OpensWhollyOnTheScreenNextToTheIconAndASecondClickOnTheIconClosesIt)
{
    ASSERT_TRUE (screen.isRunning()) << screen.getServerLog();
    desktop.setWorkArea (desktop.getScreenBounds());
    ASSERT_NO_FATAL_FAILURE (publishScale());
    desktop.startRecordingWindows();

    HubProcess hub;
    ASSERT_GE (hub.startAndWaitForPort (15000), 2) << hub.readLog();

    // trayer with its defaults at the bottom (the icon in a corner), then along the right edge
    // as a vertical panel; the hub docks anew in each.
    for (const auto edge : { PanelEdge::bottom, PanelEdge::right })
    {
        checkBeside (edge, hub);
        ASSERT_TRUE (hub.isRunning());
        closeAnyPopupLeftOpen();
    }

    quit (hub);
    expectNoXError (hub);
}

INSTANTIATE_TEST_SUITE_P (Scales,
                          PopupBesideAPanelAtAScale,
                          ::testing::Values (ScaledDesktop{ "TwoFromTheDesktopsSettings", ScaleFrom::desktopSettings, 2.0 },
                                             ScaledDesktop{ "TwoFromTheScreensResolution", ScaleFrom::screenResolution, 2.0 },
                                             ScaledDesktop{ "OneAndAHalfFromUbuntusMonitorSettings", ScaleFrom::ubuntuMonitorSettings, 1.5 }),
                          [] (const ::testing::TestParamInfo<ScaledDesktop>& scaledInfo)
                          { return std::string (scaledInfo.param.name); });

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
