// The built hub executable on a virtual display with a real system-tray host, used as a user
// would: through the pointer and what the X server shows. The hosts are our own small XEmbed
// host and Debian's trayer, along the top or the bottom edge; the desktop's work area is
// published beside the panel, as a window manager publishes it.

#include "HubFiles.h"
#include "HubProcess.h"
#include "PopupGeometry.h"
#include "SimulatedTrayHost.h"
#include "TestSupport.h"
#include "TrayDesktop.h"
#include "TrayDiagnostics.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <csignal>

using namespace quorvanetest;
using R = juce::Rectangle<int>;
using namespace quorvanetest::popupgeometry;
using Kind = TrayHostProcess::Kind;

namespace
{
void expectNoAssertionOrLeak (const HubProcess& hub)
{
    const auto log = hub.readLog();
    EXPECT_FALSE (log.contains ("Assertion failure")) << log;
    EXPECT_FALSE (log.contains ("Leaked objects")) << log;
}

struct Desktop
{
    const char* name;
    Kind host;
    PanelEdge edge;
    bool hostStartsAfterHub;
};

class TrayOnARealHost : public TempHomeTest,
                        public ::testing::WithParamInterface<Desktop>
{
protected:
    TrayOnARealHost()
        : host (GetParam().host, GetParam().edge)
    {
        workArea = desktop.getAreaBeside (GetParam().edge, TrayHostProcess::panelHeight);
        desktop.setWorkArea (workArea);
        desktop.startRecordingWindows();
    }

    // Where something on the desktop ends up once it has kept its place for a moment.
    std::optional<R> waitUntilSettled (const std::function<std::optional<R>()>& find, const std::function<bool (R)>& isFinal)
    {
        return TrayDesktop::waitUntilSettled (find, isFinal);
    }

    std::optional<R> waitForIcon()
    {
        return waitUntilSettled ([&]
                                 { return desktop.findDockedIcon(); },
                                 [] (R)
                                 { return true; });
    }

    // The window once it shows with that size and has stopped moving.
    std::optional<R> waitForWindow (const juce::String& name, int width, int height)
    {
        return waitUntilSettled ([&]
                                 { return desktop.findShownWindow (name); },
                                 [=] (R window)
                                 { return window.getWidth() == width && window.getHeight() == height; });
    }

    bool waitUntilGone (const juce::String& name)
    {
        return TrayDesktop::waitFor ([&]
                                     { return !desktop.findShownWindow (name).has_value(); });
    }

    // How many of the icon's pixels stand out from the panel just beside it: the icon is a grey
    // drawing on a transparent square.
    int countDrawnIconPixels (R icon) const
    {
        return desktop.countPixelsStandingOut (icon);
    }

    std::optional<R> openPopup (R icon)
    {
        desktop.click (icon.getCentre());
        return waitForWindow ("Quorvane Hub", popupWidth, popupHeight);
    }

    // What would show why a step failed, for the test's output.
    juce::String describeDesktop (HubProcess& hub)
    {
        return describeTrayDesktop (desktop, hub, desktop.grabScreen (desktop.getScreenBounds()));
    }

    TrayDesktop desktop;
    TrayHostProcess host;
    R workArea;
};

TEST_P (TrayOnARealHost, IconDocksAndItsPopupOpensClosesAndQuitsInsideTheWorkArea)
{
    HubProcess hub;

    if (!GetParam().hostStartsAfterHub)
    {
        ASSERT_TRUE (host.start());
    }

    ASSERT_GE (hub.startAndWaitForPort (15000), 2) << hub.readLog();

    if (GetParam().hostStartsAfterHub)
    {
        ASSERT_TRUE (host.start());
    }

    const auto icon = waitForIcon();
    ASSERT_TRUE (icon.has_value()) << "no icon docked in the tray";
    EXPECT_GE (icon->getWidth(), 16);
    EXPECT_GE (icon->getHeight(), 16);
    EXPECT_TRUE (TrayDesktop::waitFor ([&]
                                       { return countDrawnIconPixels (*icon) > 20; }))
        << "the icon is drawn";

    // A click on the icon opens the popup in the work area, off the icon.
    const auto cornerBefore = desktop.getScreenPixel (workArea.getTopLeft().withX (icon->getCentreX()));
    auto popup = openPopup (*icon);
    ASSERT_TRUE (popup.has_value()) << describeDesktop (hub);
    EXPECT_EQ (popup->getWidth(), popupWidth);
    EXPECT_EQ (popup->getHeight(), popupHeight);
    EXPECT_TRUE (workArea.contains (*popup)) << popup->toString();
    EXPECT_FALSE (popup->intersects (*icon));
    EXPECT_EQ (desktop.getScreenPixel (popup->getTopLeft()), cornerBefore) << "no black corner without a compositor";

    // A second click on the icon closes it.
    desktop.click (icon->getCentre());
    EXPECT_TRUE (waitUntilGone ("Quorvane Hub")) << describeDesktop (hub);

    // A click on another application's window closes it.
    ASSERT_TRUE (openPopup (*icon).has_value()) << describeDesktop (hub);
    desktop.openOtherWindow ({ workArea.getCentreX() - 50, workArea.getCentreY() + 150, 100, 100 });
    desktop.click ({ workArea.getCentreX(), workArea.getCentreY() + 200 });
    EXPECT_TRUE (waitUntilGone ("Quorvane Hub")) << describeDesktop (hub);

    // More opens its window beside the popup, inside the work area.
    popup = openPopup (*icon);
    ASSERT_TRUE (popup.has_value()) << describeDesktop (hub);
    desktop.movePointer (moreButtonCentre (*popup));
    const auto more = waitForWindow ("Quorvane Hub Inputs", moreWidth, moreHeight);
    ASSERT_TRUE (more.has_value()) << describeDesktop (hub);
    EXPECT_EQ (more->getWidth(), moreWidth);
    EXPECT_EQ (more->getHeight(), moreHeight);
    EXPECT_TRUE (more->getX() == popup->getRight() || more->getRight() == popup->getX()) << more->toString();
    EXPECT_TRUE (workArea.contains (*more)) << more->toString();
    EXPECT_TRUE (TrayDesktop::waitFor ([&]
                                       { return countDrawnIconPixels (*icon) > 20; }))
        << "the icon is still drawn";

    // Quit ends the hub, leaving -1 in the port file.
    desktop.click (quitButtonCentre (*popup));
    EXPECT_EQ (hub.waitForExit (quorvanetest::HubProcess::quitTimeoutMs), 0) << describeDesktop (hub);
    EXPECT_EQ (readPublishedPort(), -1);
    expectNoAssertionOrLeak (hub);
}

TEST_P (TrayOnARealHost, IconDocksAgainWhenTheHostRestarts)
{
    ASSERT_TRUE (host.start());
    HubProcess hub;
    ASSERT_GE (hub.startAndWaitForPort (15000), 2) << hub.readLog();
    ASSERT_TRUE (waitForIcon().has_value());

    host.kill();
    EXPECT_TRUE (TrayDesktop::waitFor ([&]
                                       { return desktop.getTrayOwner() == 0 && !desktop.findDockedIcon().has_value(); }));

    ASSERT_TRUE (host.start());
    const auto icon = waitForIcon();
    ASSERT_TRUE (icon.has_value()) << "the icon never came back";
    EXPECT_GE (icon->getWidth(), 16);
    EXPECT_GE (icon->getHeight(), 16);

    const auto popup = openPopup (*icon);
    ASSERT_TRUE (popup.has_value());
    EXPECT_TRUE (workArea.contains (*popup));

    hub.sendSignal (SIGTERM);
    EXPECT_EQ (hub.waitForExit (quorvanetest::HubProcess::quitTimeoutMs), 0) << hub.readLog();
    EXPECT_EQ (readPublishedPort(), -1);
    expectNoAssertionOrLeak (hub);
}

INSTANTIATE_TEST_SUITE_P (Hosts,
                          TrayOnARealHost,
                          ::testing::Values (Desktop{ "OwnHostAtTheBottom", Kind::ownXEmbedHost, PanelEdge::bottom, false },
                                             Desktop{ "OwnHostAtTheTopStartedAfterTheHub", Kind::ownXEmbedHost, PanelEdge::top, true },
                                             Desktop{ "TrayerAtTheTop", Kind::trayer, PanelEdge::top, false },
                                             Desktop{ "TrayerAtTheBottomStartedAfterTheHub", Kind::trayer, PanelEdge::bottom, true }),
                          [] (const ::testing::TestParamInfo<Desktop>& desktopInfo)
                          { return std::string (desktopInfo.param.name); });

/** The port configuration and count in the settings file at `file`, as "<label>: <count>";
    empty while there is none or it cannot be read. */
juce::String readStoredConfiguration (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (!file.loadFileAsData (bytes))
        return {};

    const auto ports = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).getChildWithName ("MidiPortManagerProperties");
    return ports.isValid() ? ports["PortConfiguration"].toString() + ": " + ports["NumOutputs"].toString() : juce::String();
}

// The settings folder with a volume mounted on it after the start and unmounted again, as a
// user changes the port count through the popup: one desktop is enough.
class SettingsOnAVolume : public TrayOnARealHost
{
protected:
    /** The centre of the popup's port configuration row `index` (0 the first): the list lies
        37 pixels into the popup's content, its rows 22 high from 11 pixels into it. */
    static juce::Point<int> rowCentre (R popup, int index)
    {
        return { popup.getX() + 1 + 9 + 40, popup.getY() + 1 + 37 + 11 + 22 * index + 11 };
    }

    /** Clicks the row and waits until the hub has stored `expected` in the file at `file`. */
    ::testing::AssertionResult choose (R popup, int row, const juce::File& file, const juce::String& expected)
    {
        desktop.click (rowCentre (popup, row));

        if (TrayDesktop::waitFor ([&]
                                  { return readStoredConfiguration (file) == expected; },
                                  20000))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << file.getFullPathName() << " holds \"" << readStoredConfiguration (file)
                                             << "\", not \"" << expected << "\"; the hub said:\n"
                                             << hub.readLog();
    }

    HubProcess hub;
};

TEST_P (SettingsOnAVolume, ChangesAreStoredOnAVolumeMountedOnTheSettingsFolderAndInTheFolderAgainOnceItIsUnmounted)
{
    // Rows in the popup: PartiscopePlugin 1x32, Partiscope Micro 1x4 and 4x4.
    installPlugin ("PartiscopePlugin");
    installPlugin ("Partiscope Micro");
    const juce::String ports32 ("PartiscopePlugin (1x32 Ports): 32"), ports4 ("Partiscope Micro (1x4 Ports): 4"), ports16 ("Partiscope Micro (4x4 Ports): 16");

    const auto settings = getHubSettingsFile();
    const auto folder = settings.getParentDirectory();
    ASSERT_TRUE (host.start());
    const auto port = hub.startAndWaitForPort (15000);
    ASSERT_GE (port, 2) << hub.readLog();
    const auto icon = waitForIcon();
    ASSERT_TRUE (icon.has_value()) << describeDesktop (hub);
    const auto popup = openPopup (*icon);
    ASSERT_TRUE (popup.has_value()) << describeDesktop (hub);

    // Change 1, in the settings folder.
    ASSERT_TRUE (choose (*popup, 1, settings, ports4));

    // An empty volume mounted on the folder: change 2 is stored on it, and the port published
    // there.
    if (const auto notMounted = hub.runInItsMountNamespace ({ "mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder.getFullPathName() }); notMounted.isNotEmpty())
        GTEST_SKIP() << "no volume can be mounted for the hub here (" << notMounted << ")";

    ASSERT_TRUE (choose (*popup, 0, hub.seenByIt (settings), ports32));
    EXPECT_TRUE (TrayDesktop::waitFor ([&]
                                       { return readPublishedPort (hub.seenByIt (getHubPortFile())) == port; }))
        << "client apps find the hub on the volume";
    EXPECT_EQ (readStoredConfiguration (settings), ports4) << "the folder under the volume is left as it was";

    // The volume unmounted: the folder that the path leads back to holds the hub's own file of
    // change 1, and change 3 is stored over it.
    ASSERT_EQ (hub.runInItsMountNamespace ({ "umount", "-l", folder.getFullPathName() }), juce::String());
    ASSERT_TRUE (choose (*popup, 2, settings, ports16));
    EXPECT_TRUE (TrayDesktop::waitFor ([&]
                                       { return readPublishedPort() == port; }))
        << "the port is published in the folder again";

    // Quit leaves -1 in the port file where the settings are, and the next start reads them.
    desktop.click (quitButtonCentre (*popup));
    ASSERT_EQ (hub.waitForExit (HubProcess::quitTimeoutMs), 0) << describeDesktop (hub);
    EXPECT_EQ (readPublishedPort(), -1);
    EXPECT_EQ (readStoredConfiguration (settings), ports16);
    const auto log = hub.readLog();
    EXPECT_FALSE (log.contains ("was changed by another program")) << log;
    expectNoAssertionOrLeak (hub);

    HubProcess nextStart;
    ASSERT_GE (nextStart.startAndWaitForPort (15000), 2) << nextStart.readLog();
    nextStart.sendSignal (SIGTERM);
    ASSERT_EQ (nextStart.waitForExit (HubProcess::quitTimeoutMs), 0) << nextStart.readLog();
    EXPECT_EQ (readStoredConfiguration (settings), ports16) << "the next start read the last change (its default is 32 ports) and kept it";
}

INSTANTIATE_TEST_SUITE_P (Host,
                          SettingsOnAVolume,
                          ::testing::Values (Desktop{ "OwnHostAtTheBottom", Kind::ownXEmbedHost, PanelEdge::bottom, false }),
                          [] (const ::testing::TestParamInfo<Desktop>& desktopInfo)
                          { return std::string (desktopInfo.param.name); });

} // namespace

// Without a host able to take icons in, the hub still serves, publishes and quits.
using HubWithTrayOnADisplay = TempHomeTest;

TEST_F (HubWithTrayOnADisplay, StartsWithItsTrayAndQuitsLeavingMinusOneInThePortFile)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    // Products in the user's plug-in folder give the popup its rows.
    installPlugin ("PartiscopePlugin");
    installPlugin ("Partiscope Micro");

    const SimulatedTrayHost trayHost;
    ASSERT_TRUE (trayHost.ownsSelection());

    HubProcess hub;
    const auto port = hub.startAndWaitForPort (15000);
    ASSERT_GE (port, 2) << hub.readLog();

    runMessageLoopFor (500);
    EXPECT_TRUE (hub.isRunning());

    hub.sendSignal (SIGTERM);
    EXPECT_EQ (hub.waitForExit (quorvanetest::HubProcess::quitTimeoutMs), 0) << hub.readLog();
    EXPECT_EQ (readPublishedPort(), -1);
    expectNoAssertionOrLeak (hub);
}
