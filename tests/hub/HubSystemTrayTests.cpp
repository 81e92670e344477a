// The hub's status-bar item on a real (virtual) display, built by the server as in the hub: it
// goes up only while the desktop has a tray host, which a small X client of the test's own
// plays here by owning the screen's system-tray selection.

#include "BmidiTestHooks.h"
#include "BmidiWrapper.h"
#include "HubFiles.h"
#include "HubServerFixture.h"
#include "MidiPortManagerProperties.h"
#include "PortConfigurationList.h"
#include "SimulatedTrayHost.h"
#include "TrayDesktop.h"
#include "TrayHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{

// Points DISPLAY somewhere else until destroyed.
class ScopedDisplayVariable
{
public:
    // Records DISPLAY before replacing it so the destructor can put it back; the last argument of
    // setenv makes it overwrite a value that is already set.
    explicit ScopedDisplayVariable (const char* value)
        : previous (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}))
    {
        setenv ("DISPLAY", value, 1);
    }

    // Runs when the object leaves scope, so the `continue` in the loop below still puts DISPLAY
    // back before the next case.
    ~ScopedDisplayVariable() { setenv ("DISPLAY", previous.toRawUTF8(), 1); }

private:
    juce::String previous;
};

} // namespace

using HubOnADisplay = quorvanetest::HubServerFixture;

// A simulated host owns the tray selection before the server starts, so the server finds a host at
// once. The host outlives quit(), so the window count can only drop to zero because the server
// took its icon down.
TEST_F (HubOnADisplay, ShowsItsIconWhileTheServerLivesAndRemovesItOnQuit)
{
    // These tests need a running X display, and they stop here without one.
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    // The embedded icon: a grey drawing on a transparent canvas.
    const auto image = Quorvane::HubSystemTray::getIconImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    // A zero alpha at the top-left corner checks that the canvas is transparent.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    const quorvanetest::SimulatedTrayHost host;
    ASSERT_TRUE (host.ownsSelection());
    ASSERT_TRUE (StatusBar::TrayHost::isPresent());

    const quorvanetest::TrayDesktop desktop;
    startServer();
    // startServer waits up to ten seconds for a published port of 2 or more, so a smaller port
    // here means the wait timed out.
    ASSERT_GE (port, 2);

    EXPECT_TRUE (app->getServer()->getTray().isShowingIcon());
    EXPECT_EQ (desktop.countTrayIconWindows(), 1) << "the icon's window, offered to the host";

    quit();
    EXPECT_EQ (desktop.countTrayIconWindows(), 0);
}

TEST_F (HubOnADisplay, PutsUpNoIconWhereTheDesktopHasNoTrayHost)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    struct Case
    {
        const char* name;
        bool hostRunsFirst;
        // When set, only TrayHost::isPresent() is checked while DISPLAY points at this display,
        // and no server is started for the case.
        std::optional<const char*> displayForTheCheck;
        bool expectHost;
    };

    const Case cases[] = {
        { "a bare display", false, std::nullopt, false },
        { "a host that has come and gone", true, std::nullopt, false },
        { "a display that is not there", false, ":4242", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.hostRunsFirst)
        {
            // The temporary host is built and destroyed within this one statement. The selection
            // is owned and then released before the check, which is the host that has come and
            // gone.
            ASSERT_TRUE (quorvanetest::SimulatedTrayHost().ownsSelection());
        }

        if (c.displayForTheCheck.has_value())
        {
            const ScopedDisplayVariable elsewhere (*c.displayForTheCheck);
            EXPECT_EQ (StatusBar::TrayHost::isPresent(), c.expectHost);
            continue;
        }

        EXPECT_EQ (StatusBar::TrayHost::isPresent(), c.expectHost);

        // The server still runs without its item and quits cleanly.
        const quorvanetest::TrayDesktop desktop;
        // The quit() at the end of the previous case reset app, so createApp builds a fresh
        // application object here.
        startServer();
        ASSERT_GE (port, 2);
        EXPECT_FALSE (app->getServer()->getTray().isShowingIcon());
        EXPECT_EQ (desktop.countTrayIconWindows(), 0);
        quit();
    }
}

// At login the hub often starts before the desktop's panel, and panels restart: the icon goes
// up whenever a host announces itself and comes down while none runs.
TEST_F (HubOnADisplay, PutsUpItsIconWhenATrayHostArrivesLaterAndAgainAfterItRestarts)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());
    // No host may be left over from an earlier test, or the icon would be up from the start.
    ASSERT_FALSE (StatusBar::TrayHost::isPresent());

    startServer();
    ASSERT_GE (port, 2);
    auto& tray = app->getServer()->getTray();
    EXPECT_FALSE (tray.isShowingIcon());

    for (const auto* round : { "a host started after the hub", "the host started again" })
    {
        SCOPED_TRACE (round);
        // Held by unique_ptr so that reset() can end the host partway through a round, as a panel
        // that exits would.
        auto host = std::make_unique<quorvanetest::SimulatedTrayHost>();
        ASSERT_TRUE (host->ownsSelection());
        // The tray hears of a host only as the message loop turns, so this waits on the loop
        // rather than checking once.
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&tray]
                                                        { return tray.isShowingIcon(); }));

        host.reset();
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&tray]
                                                        { return !tray.isShowingIcon(); }));
    }

    quit();
}

TEST_F (HubOnADisplay, AStoredPortCountIsCarriedOutOnlyWhenTheTrayCouldHaveChosenItAndOpeningThePopupChangesNothing)
{
    struct Case
    {
        const char* name;
        // A juce::var keeps a string apart from a number, so "1000" and "abc" are stored as text,
        // not as counts.
        juce::var storedWanted; // as a hand-edited or damaged file holds it
        const char* storedConfiguration;
        int storedNumOutputs;
        int expectedPorts;
        const char* expectedConfiguration;
    };

    // Traced: with 16 wanted and 16 ports made, 16 ports come up and the configuration is cleared.
    // With 32 made but a Lite 1x16 configuration, only 16 come up and that configuration stays.
    const Case cases[] = {
        { "1000 beside 1x32", "1000", "Partiscope (1x32 Ports)", 32, 32, "Partiscope (1x32 Ports)" },
        { "16 beside 1x32", 16, "Partiscope (1x32 Ports)", 32, 32, "Partiscope (1x32 Ports)" },
        { "16 beside 1x32, with 16 ports made", 16, "Partiscope (1x32 Ports)", 16, 16, "" },
        { "0 beside 1x32", 0, "Partiscope (1x32 Ports)", 32, 32, "Partiscope (1x32 Ports)" },
        { "abc beside 1x32", "abc", "Partiscope (1x32 Ports)", 32, 32, "Partiscope (1x32 Ports)" },
        { "16 beside a configuration that names none", 16, "Partiscope (1x16 Ports)", 32, 32, "Partiscope (1x32 Ports)" },
        { "16 beside 1x16, as a quit cut short leaves it", 16, "Partiscope Lite (1x16 Ports)", 32, 16, "Partiscope Lite (1x16 Ports)" },
    };

    using Keys = MidiPortManagerProperties;
    // Installed once; each round deletes only the settings folder, so the bundle stays in place
    // for every case.
    install ("Partiscope");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Safe on the first round, because quit() only resets the unique_ptr.
        quit();
        Bmidi::TestHooks::reset(); // the virtual ports vanish with the process
        quorvanetest::getHubSettingsFile().getParentDirectory().deleteRecursively();

        // The app must exist first, because setPortManagerValue reaches the tree through it.
        // startServer then writes NumOutputs before initialise() runs.
        createApp();
        setPortManagerValue (Keys::WantedNumOutputsId, c.storedWanted);
        setPortManagerValue (Keys::PortConfigurationId, c.storedConfiguration);
        startServer (c.storedNumOutputs);

        const auto tree = getPortManagerTree();
        EXPECT_EQ (BmidiWrapper::getNumPorts(), c.expectedPorts);
        EXPECT_EQ ((int) tree[Keys::NumOutputsId], c.expectedPorts) << "the tree names the ports made";
        EXPECT_EQ (tree[Keys::WantedNumOutputsId], juce::var (c.expectedPorts));
        EXPECT_EQ (tree[Keys::PortConfigurationId].toString(), c.expectedConfiguration);

        // The popup's rows, as opening the popup builds them.
        const auto before = tree.createCopy();
        const Quorvane::PortConfigurationList rows (*app->getServer());
        // Gives any asynchronous change started by building the rows time to land before the
        // comparison.
        quorvanetest::runMessageLoopFor (50);

        EXPECT_TRUE (tree.isEquivalentTo (before)) << "opening the popup changed a setting:\n"
                                                   << tree.toXmlString() << "was\n"
                                                   << before.toXmlString();

        // Each row is ticked exactly when both its port count and its configuration string match
        // the expected ones.
        for (const auto* item : rows.getItems())
            EXPECT_EQ (item->isTicked(), item->getNumPorts() == c.expectedPorts && item->getConfigurationString() == juce::String (c.expectedConfiguration))
                << item->getConfigurationString();

        EXPECT_EQ (BmidiWrapper::getNumPorts(), c.expectedPorts);
    }
}
