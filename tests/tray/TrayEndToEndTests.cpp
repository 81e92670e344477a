// The built hub executable on a virtual display with a tray host: it puts up its status item
// with the tray and still serves, publishes and quits as without one.

#include "HubFiles.h"
#include "HubProcess.h"
#include "SimulatedTrayHost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using HubWithTrayOnADisplay = quorvanetest::TempHomeTest;

TEST_F (HubWithTrayOnADisplay, StartsWithItsTrayAndQuitsLeavingMinusOneInThePortFile)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    // Products in the user's plug-in folder give the popup its rows.
    quorvanetest::installPlugin ("PartiscopePlugin");
    quorvanetest::installPlugin ("Partiscope Micro");

    const quorvanetest::SimulatedTrayHost trayHost;
    ASSERT_TRUE (trayHost.ownsSelection());

    quorvanetest::HubProcess hub;
    const auto port = hub.startAndWaitForPort (15000);
    ASSERT_GE (port, 2) << hub.readLog();

    quorvanetest::runMessageLoopFor (500);
    EXPECT_TRUE (hub.isRunning());

    hub.sendSignal (SIGTERM);
    EXPECT_EQ (hub.waitForExit (10000), 0) << hub.readLog();
    EXPECT_EQ (quorvanetest::readPublishedPort(), -1);

    const auto log = hub.readLog();
    EXPECT_FALSE (log.contains ("Assertion failure")) << log;
    EXPECT_FALSE (log.contains ("Leaked objects")) << log;
}
