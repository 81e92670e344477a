// The hub's status-bar item on a real (virtual) display, built by the server as in the hub.

#include "HubServerFixture.h"

#include <gtest/gtest.h>

using HubOnADisplay = quorvanetest::HubServerFixture;

TEST_F (HubOnADisplay, ShowsItsIconWhileTheServerLivesAndRemovesItOnQuit)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    // The embedded icon: a grey drawing on a transparent canvas.
    const auto image = Quorvane::HubSystemTray::getIconImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    const auto componentsBefore = juce::Desktop::getInstance().getNumComponents();
    startServer();
    ASSERT_GE (port, 2);

    EXPECT_TRUE (app->getServer()->getTray().isShowingIcon());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore + 1);

    quit();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore);
}
