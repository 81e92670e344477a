// The hub's status-bar item on a real (virtual) display, built by the server as in the hub.

#include "HubServerFixture.h"

#include <gtest/gtest.h>

using HubOnADisplay = quorvanetest::HubServerFixture;

TEST_F (HubOnADisplay, ShowsItsIconWhileTheServerLivesAndRemovesItOnQuit)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    const auto image = Quorvane::HubSystemTray::createIconImage();
    EXPECT_EQ (image.getWidth(), 22);
    EXPECT_GT (image.getPixelAt (11, 1).getAlpha(), 0) << "the frame is drawn";

    const auto componentsBefore = juce::Desktop::getInstance().getNumComponents();
    startServer();
    ASSERT_GE (port, 2);

    EXPECT_TRUE (app->getServer()->getTray().isShowingIcon());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore + 1);

    quit();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore);
}
