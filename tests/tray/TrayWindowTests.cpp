// The tray on a virtual display: the real status item, popup and More sub-window of a hub whose
// server runs in this process, checked on the windows' own images and on the trees and virtual
// ports they change.

#include "TrayTestFixture.h"

#include "HubFiles.h"
#include "HubSystemTraySubWindow.h"
#include "HubTestKeys.h"
#include "CheckboxWithTextItem.h"
#include "PartiscopeFonts.h"
#include "WidgetTestSupport.h"

using namespace traytest;
using traywidgetstest::countPixelsNear;
using traywidgetstest::isNear;
using namespace quorvanetest;
using StatusBar::TestHooks::MouseButton;

namespace
{
const juce::Identifier portConfigurationId ("PortConfiguration");
const juce::Identifier mergerPortActiveId ("MergerPortActive");

int countNumberedPorts (const juce::StringArray& names)
{
    int count = 0;

    for (const auto& name : names)
        if (name.startsWith ("Partiscope Port "))
            ++count;

    return count;
}

// Two antialiased rows carry a 1-pixel line that lies on a pixel boundary: together they add
// the line's colour to the background once.
juce::Colour lineColourAcrossRows (const juce::Image& image, int x, int upperRow, juce::Colour background)
{
    const auto upper = image.getPixelAt (x, upperRow);
    const auto lower = image.getPixelAt (x, upperRow + 1);
    const auto channel = [] (int a, int b, int bg)
    { return (juce::uint8) juce::jlimit (0, 255, a + b - bg); };

    return juce::Colour (channel (upper.getRed(), lower.getRed(), background.getRed()),
                         channel (upper.getGreen(), lower.getGreen(), background.getGreen()),
                         channel (upper.getBlue(), lower.getBlue(), background.getBlue()));
}
} // namespace

TEST_F (TrayTest, PopupWithoutProductsShowsTitleLinesMergerSwitchMoreAndQuitInBothAppearances)
{
    struct Case
    {
        const char* name;
        bool dark;
        juce::Colour background, text, line, chevron, switchBackground;
    };

    const Case cases[] = {
        { "light", false, juce::Colour (0xFFEEEDED), juce::Colours::black, juce::Colour (0xFFE5E5E5), juce::Colour (0xFF9A9A9A), juce::Colour (0xFFB1CAD7) },
        { "dark", true, juce::Colour (0xFF171717), juce::Colours::white, juce::Colour (0xFF2B2B2B), juce::Colour (0xFFC3C3C3), juce::Colour (0xFF515458) },
    };

    startServer();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StatusBar::TestHooks::forceDarkAppearance (c.dark);

        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr) << "the popup never showed";

        const auto item = StatusBar::TestHooks::getStatusItemBounds();
        // Below the icon at the top of the screen, which no panel's strip keeps it from.
        EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (item.getCentreX(), item.getBottom(), 214, 200));
        EXPECT_EQ (content().getBounds(), juce::Rectangle<int> (1, 1, 212, 198));
        EXPECT_EQ (content().getPortConfigurationList().getItems().size(), 0);
        ASSERT_NE (content().getPortConfigurationList().getMergerView(), nullptr);

        const auto image = snapshotContent();
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 40) << "rounded corner";
        EXPECT_TRUE (isNear (image.getPixelAt (4, 100), c.background)) << image.getPixelAt (4, 100).toString();
        EXPECT_TRUE (isNear (image.getPixelAt (106, 4), c.background));

        EXPECT_GT (countPixelsNear (image, { 15, 11, 182, 16 }, c.text, 60), 20) << "title";
        EXPECT_GT (countPixelsNear (image, { 15, 165, 60, 21 }, c.text, 60), 10) << "Quit";
        EXPECT_GT (countPixelsNear (image, { 15, 126, 60, 21 }, c.text, 60), 10) << "More";
        EXPECT_EQ (countPixelsNear (image, { 22, 126, 60, 21 }, juce::Colour (0xFF3281F0), 10), 0) << "no highlight";
        EXPECT_GT (countPixelsNear (image, { 190, 132, 15, 9 }, c.chevron, 30), 3) << "chevron";

        for (const auto lineY : { 36, 119, 152 })
        {
            SCOPED_TRACE (lineY);
            EXPECT_TRUE (isNear (lineColourAcrossRows (image, 100, lineY, c.background), c.line, 4));
            EXPECT_TRUE (isNear (image.getPixelAt (10, lineY), c.background)) << "lines start at x 15";
        }

        // The merger switch view fills the list (9, 37): label above, switch at (54, 41) of it.
        EXPECT_GT (countPixelsNear (image, { 63, 78, 87, 20 }, c.switchBackground, 6), 50) << "switch";
        const auto labelText = c.dark ? c.text : juce::Colour (0xFF484848);
        EXPECT_GT (countPixelsNear (image, { 11, 48, 190, 20 }, labelText, 50), 20) << "Quorvane Merger Port";

        ASSERT_TRUE (StatusBar::TestHooks::clickStatusItem (MouseButton::left));
        EXPECT_EQ (tray().getPopup(), nullptr);
    }
}

TEST_F (TrayTest, InstalledProductsGiveTickedAndUntickedRowsAndMakeThePopupGrow)
{
    install ("PartiscopePlugin");
    install ("Partiscope Micro");
    startServer();
    ASSERT_EQ (getNumOutputs(), 32) << "start default of the installed products";

    struct Case
    {
        const char* productToAdd;
        bool dark;
        juce::StringArray labels;
        int popupHeight;
    };

    const juce::StringArray fourRows{ "PartiscopePlugin (1x32 Ports)", "Partiscope Micro (1x4 Ports)", "Partiscope Micro (4x4 Ports)", "Partiscope 2 (1x32 Ports)" };
    const Case cases[] = {
        { nullptr, false, { "PartiscopePlugin (1x32 Ports)", "Partiscope Micro (1x4 Ports)", "Partiscope Micro (4x4 Ports)" }, 205 },
        { "Partiscope 2", false, fourRows, 227 },
        { nullptr, true, fourRows, 227 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.popupHeight) + (c.dark ? " dark" : " light"));
        StatusBar::TestHooks::forceDarkAppearance (c.dark);

        if (c.productToAdd != nullptr)
            install (c.productToAdd);

        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getHeight(), c.popupHeight);
        EXPECT_EQ (content().getHeight(), c.popupHeight - 2);
        EXPECT_EQ (content().getMoreButton().getY(), 125 + c.popupHeight - 200);
        EXPECT_EQ (content().getQuitButton().getY(), 164 + c.popupHeight - 200);

        auto& list = content().getPortConfigurationList();
        EXPECT_EQ (list.getMergerView(), nullptr);
        ASSERT_EQ (list.getItems().size(), c.labels.size());

        const auto image = snapshotContent();

        for (int i = 0; i < c.labels.size(); ++i)
        {
            SCOPED_TRACE (c.labels[i]);
            auto* item = list.getItems()[i];
            const auto ticked = i == 0;

            EXPECT_EQ (item->getConfigurationString(), c.labels[i]);
            EXPECT_EQ (item->getBounds(), juce::Rectangle<int> (0, 11 + 22 * i, 194, 22));
            EXPECT_EQ (item->isTicked(), ticked);

            // A ticked box is blue (a lighter blue in the light look); labels black or white.
            const auto row = item->getBounds().translated (9, 37);
            const auto box = row.withWidth (22);
            const auto tickBlue = juce::Colour (c.dark ? 0xFF3281F0 : 0xFF0091FF);
            EXPECT_EQ (countPixelsNear (image, box, tickBlue, 40) > 10, ticked);
            EXPECT_GT (countPixelsNear (image, row.withTrimmedLeft (22), c.dark ? juce::Colours::white : juce::Colours::black, 60), 15);
        }

        EXPECT_EQ (getPortManagerTree()[portConfigurationId].toString(), "PartiscopePlugin (1x32 Ports)");

        // Title and buttons in the embedded Roboto Medium at height 14, the rows in the
        // embedded Roboto Regular: never a face the system has installed under those names.
        const auto& faces = Partiscope::Fonts::getTypefaces();
        int mediumGlyphs = 0, regularGlyphs = 0;

        for (const auto& run : traywidgetstest::recordDrawnText (content()))
        {
            if (run.typeface == faces.medium.get())
            {
                EXPECT_FLOAT_EQ (run.height, 14.0f);
                mediumGlyphs += run.numGlyphs;
                continue;
            }

            EXPECT_EQ (run.typeface, faces.regular.get()) << "a text drawn with a face not embedded";
            regularGlyphs += run.numGlyphs;
        }

        EXPECT_GE (mediumGlyphs, juce::String ("PortConfigurationMoreQuit").length());
        EXPECT_GE (regularGlyphs, c.labels.joinIntoString ({}).removeCharacters (" ").length());

        ASSERT_TRUE (StatusBar::TestHooks::clickStatusItem (MouseButton::right));
        EXPECT_EQ (tray().getPopup(), nullptr);
    }
}

TEST_F (TrayTest, OpeningTicksTheStoredRowAndClickingRowsWriteTheWantedCountAndLabelAndTheNumberedPortsFollow)
{
    // What a quit in the middle of a change from 4 to 16 ports leaves: the change is completed
    // at the start.
    install ("Partiscope Micro");
    createApp();
    setPortManagerValue (portConfigurationId, "Partiscope Micro (4x4 Ports)");
    setPortManagerValue (keys::wantedNumOutputsId, 16);
    startServer (4);
    ASSERT_EQ (countNumberedPorts (getVirtualSourceNames()), 16);

    // Opening ticks the stored configuration's row, which is what exists: nothing changes.
    const auto before = getPortManagerTree().createCopy();
    ASSERT_NE (openPopup(), nullptr);
    auto& items = content().getPortConfigurationList().getItems();
    ASSERT_EQ (items.size(), 2);
    EXPECT_FALSE (items[0]->isTicked());
    EXPECT_TRUE (items[1]->isTicked());
    EXPECT_TRUE (getPortManagerTree().isEquivalentTo (before));
    EXPECT_EQ (getNumOutputs(), 16);

    struct Case
    {
        int rowToClick;
        int expectedPorts;
        const char* expectedLabel;
    };

    const Case cases[] = {
        { 0, 4, "Partiscope Micro (1x4 Ports)" },
        { 0, 4, "Partiscope Micro (1x4 Ports)" }, // the ticked row stays ticked
        { 1, 16, "Partiscope Micro (4x4 Ports)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedLabel);
        items[c.rowToClick]->getCheckbox().triggerClick();

        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return countNumberedPorts (getVirtualSourceNames()) == c.expectedPorts; }));
        EXPECT_EQ ((int) getPortManagerTree()[keys::wantedNumOutputsId], c.expectedPorts);
        EXPECT_EQ (getPortManagerTree()[portConfigurationId].toString(), c.expectedLabel);
        EXPECT_EQ (getNumOutputs(), c.expectedPorts);
        EXPECT_TRUE (items[c.rowToClick]->isTicked());
        EXPECT_FALSE (items[1 - c.rowToClick]->isTicked());
    }
}

TEST_F (TrayTest, OpeningThePopupWithAClientConnectedStartsNoHandshakeAndAClickDoes)
{
    // A configuration stored beside other ports than its own (a hand-edited file) is set back to
    // the ports made at the start.
    install ("Partiscope Micro");
    createApp();
    setPortManagerValue (portConfigurationId, "Partiscope Micro (4x4 Ports)");
    startServer (4);
    EXPECT_EQ (getPortManagerTree()[portConfigurationId].toString(), "Partiscope Micro (1x4 Ports)");
    auto client = connectClient ("Partiscope Micro");
    ASSERT_NE (client, nullptr);

    // The row of the ports made is ticked while the popup opens: the client is asked nothing
    // (whatever the hub sent it by then comes before the answer to a round trip begun now).
    client->clearReceivedKeys();
    ASSERT_NE (openPopup(), nullptr);
    EXPECT_EQ ((int) getPortManagerTree()[keys::wantedNumOutputsId], 4);
    ASSERT_GE (client->timeMessageRoundTrip(), 0.0);
    EXPECT_EQ (client->countReceived (keys::portSetupRunningId), 0);

    // Picking the other row asks the connected client first, and the count changes once it has
    // answered.
    auto& items = content().getPortConfigurationList().getItems();
    ASSERT_EQ (items.size(), 2);
    items[1]->getCheckbox().triggerClick();
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return (int) getPortManagerTree()[keys::wantedNumOutputsId] == 16; }));
    ASSERT_TRUE (client->waitForValue (keys::portSetupRunningId, true));
    EXPECT_EQ (getNumOutputs(), 4) << "changed before the client answered";

    client->trigger (keys::portAssignmentDoneId);
    EXPECT_TRUE (TestClientApp::waitUntil ([this]
                                           { return getNumOutputs() == 16; }));
    EXPECT_TRUE (client->waitForValue (keys::portSetupRunningId, false));
}

TEST_F (TrayTest, MergerSwitchRemovesAndRestoresTheMergerPort)
{
    ASSERT_NE (openPopup(), nullptr);
    ASSERT_TRUE (getVirtualSourceNames().contains ("Quorvane Merger Port"));

    const auto mergerTree = [this]
    { return app->getPersistentTree().getChildWithName ("MidiMergerProperties"); };
    EXPECT_TRUE ((bool) mergerTree()[mergerPortActiveId]);

    struct Case
    {
        const char* segment;
        bool portExpected;
    };

    for (const auto& c : { Case{ "OFF", false }, Case{ "ON", true } })
    {
        SCOPED_TRACE (c.segment);
        auto* segment = findButton (content(), c.segment);
        ASSERT_NE (segment, nullptr);

        segment->triggerClick();
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return getVirtualSourceNames().contains ("Quorvane Merger Port") == c.portExpected; }));
        EXPECT_EQ ((bool) mergerTree()[mergerPortActiveId], c.portExpected);
    }
}

TEST_F (TrayTest, MoreSubWindowOpensOnHoverBesideThePopupAndGoesShortlyAfterThePointerLeaves)
{
    install ("Partiscope Micro");
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);

    auto* subWindow = hoverMoreButton();
    ASSERT_NE (subWindow, nullptr) << "hovering More opened nothing";
    const auto popupBounds = popup->getBounds();
    EXPECT_EQ (subWindow->getBounds(), juce::Rectangle<int> (popupBounds.getRight(), popupBounds.getY() + 1 + 125, 280, 206));
    ASSERT_NE (subWindow->getContentComponent(), nullptr);
    EXPECT_EQ (subWindow->getContentComponent()->getBounds(), juce::Rectangle<int> (1, 1, 278, 204));

    const auto panelImage = snapshot (*subWindow->getContentComponent());
    EXPECT_TRUE (isNear (panelImage.getPixelAt (5, 100), juce::Colour (0xFFEEEDED)));
    EXPECT_GT (countPixelsNear (panelImage, { 17, 12, 245, 13 }, juce::Colour (0xFF4F4F4F), 50), 10) << "Input Devices";

    // Hovering again builds nothing new; resting inside the sub-window keeps it.
    auto& button = content().getMoreButton();
    movePointerTo (button.getScreenBounds().getCentre());
    EXPECT_EQ (button.subWindow.get(), subWindow);
    movePointerTo (subWindow->getScreenBounds().getCentre());
    runMessageLoopFor (350);
    ASSERT_EQ (button.subWindow.get(), subWindow) << "the pointer rests inside the sub-window";

    // Leaving it for the desktop removes it at the next check.
    const auto left = juce::Time::getMillisecondCounterHiRes();
    movePointerTo ({ 1200, 1000 });
    EXPECT_TRUE (runMessageLoopUntil ([&button]
                                      { return button.subWindow == nullptr; },
                                      1000));
    const auto goneAfter = juce::Time::getMillisecondCounterHiRes() - left;
    EXPECT_LE (goneAfter, 300.0);
    ASSERT_NE (button.subWindowDeleter, nullptr);
    EXPECT_FALSE (button.subWindowDeleter->isTimerRunning()) << "the deleter stops once its work is done";
}

TEST_F (TrayTest, MoreSubWindowFlipsToThePopupsLeftWithinTheUserArea)
{
    // A user area smaller than the display: a menu bar of 30 and a Dock on the right.
    StatusBar::TestHooks::setDisplayAreas ({ { { 0, 0, 1280, 1024 }, { 0, 30, 1100, 994 } } });

    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);

    movePointerTo ({ 1000, 5 });
    popup->placeNearMouse (200);
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (886, 30, 214, 200));

    auto* subWindow = hoverMoreButton();
    ASSERT_NE (subWindow, nullptr);
    EXPECT_EQ (subWindow->getBounds(), juce::Rectangle<int> (886 - 280, 30 + 1 + 125, 280, 206));
    EXPECT_TRUE (subWindow->isShowing());
}

TEST_F (TrayTest, ClickInAnotherApplicationHidesThePopupAndAPostedCloseSparesANewerPopup)
{
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (StatusBar::TestHooks::getNumInstalledMonitors(), 1);

    StatusBar::TestHooks::simulateClickInAnotherApplication();
    EXPECT_EQ (tray().getPopup(), popup) << "deleted only by the posted step";
    EXPECT_FALSE (popup->isVisible());
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return tray().getPopup() == nullptr; }));
    EXPECT_EQ (StatusBar::TestHooks::getNumInstalledMonitors(), 0);

    // A click inside the open sub-window keeps everything open.
    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    auto* subWindow = hoverMoreButton();
    ASSERT_NE (subWindow, nullptr);
    movePointerTo (subWindow->getScreenBounds().getCentre());
    StatusBar::TestHooks::simulateClickInAnotherApplication();
    runMessageLoopFor (50);
    EXPECT_EQ (tray().getPopup(), popup);
    EXPECT_TRUE (popup->isVisible());

    // Hidden, then a new popup opened before the posted close runs: the new one stays.
    movePointerTo ({ 1200, 1000 });
    StatusBar::TestHooks::simulateClickInAnotherApplication();
    EXPECT_FALSE (popup->isVisible());
    ASSERT_TRUE (StatusBar::TestHooks::clickStatusItem (MouseButton::left));
    auto* newer = tray().getPopup();
    ASSERT_NE (newer, nullptr);
    runMessageLoopFor (100);
    EXPECT_EQ (tray().getPopup(), newer);
    EXPECT_TRUE (newer->isVisible());
    EXPECT_EQ (StatusBar::TestHooks::getNumInstalledMonitors(), 1);

    // Quitting while a close is posted leaves the posted step nothing to touch.
    StatusBar::TestHooks::simulateClickInAnotherApplication();
    quit();
    runMessageLoopFor (50);
    EXPECT_EQ (StatusBar::TestHooks::getNumInstalledMonitors(), 0);
}

TEST_F (TrayTest, StatusItemShowsTheIconAndEitherButtonTogglesThePopup)
{
    startServer();
    ASSERT_TRUE (tray().isShowingIcon());
    const auto item = StatusBar::TestHooks::getStatusItemBounds();
    EXPECT_EQ (item.getWidth(), 20);
    EXPECT_EQ (item.getHeight(), 20);

    const auto icon = Quorvane::HubSystemTray::getIconImage();
    EXPECT_TRUE (icon.isValid());

    for (const auto button : { MouseButton::left, MouseButton::right })
    {
        ASSERT_TRUE (StatusBar::TestHooks::clickStatusItem (button));
        ASSERT_NE (tray().getPopup(), nullptr);
        EXPECT_TRUE (waitUntilShowing (*tray().getPopup()));

        ASSERT_TRUE (StatusBar::TestHooks::clickStatusItem (button));
        EXPECT_EQ (tray().getPopup(), nullptr) << "a second click closes the popup at once";
    }
}

TEST_F (TrayTest, QuitEndsTheMessageLoopAndTheHubLeavesMinusOneInThePortFile)
{
    ASSERT_NE (openPopup(), nullptr);
    ASSERT_GE (readPublishedPort(), 2);

    content().getQuitButton().triggerClick();
    EXPECT_TRUE (runMessageLoopUntil ([]
                                      { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); },
                                      2000));

    // What the application does once its loop has ended: delete the server with the tray.
    quit();
    EXPECT_EQ (readPublishedPort(), -1);
}
