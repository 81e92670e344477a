// Makes the README's pictures of the tray as a desktop shows them: a panel along the top edge
// with the hub's icon docked in its tray (our own small tray host, no compositor), the popup
// opened by a real click on the icon, in the light and the dark appearance, and the popup with
// its More window; each picture is the part of the screen around them. Not a test:
// scripts/make-tray-screenshots.sh runs it on a virtual display with the folder to write into
// in QUORVANE_SCREENSHOT_DIR.

#include "TrayTestFixture.h"

#include "HubSystemTraySubWindow.h"
#include "MidiInputTestHooks.h"
#include "TrayDesktop.h"

using namespace traytest;

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

// The screen around the panel's right end and the windows, with a margin.
juce::Rectangle<int> areaAround (const quorvanetest::TrayDesktop& desktop,
                                 juce::Rectangle<int> icon,
                                 std::initializer_list<juce::Component*> windows)
{
    constexpr int margin = 24;
    auto area = icon.withY (0);

    for (auto* window : windows)
        area = area.getUnion (window->getScreenBounds());

    return area.expanded (margin).getIntersection (desktop.getScreenBounds());
}

class TrayScreenshots : public TrayTest
{
};
} // namespace

TEST_F (TrayScreenshots, WritePopupAndMoreWindow)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QUORVANE_SCREENSHOT_DIR", {});

    if (folder.isEmpty())
        GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR names no folder";

    const juce::File outputFolder (folder);
    ASSERT_TRUE (outputFolder.createDirectory());

    Quorvane::MidiInputTestHooks::addInput ("Keystation 49", "keystation-49");
    Quorvane::MidiInputTestHooks::addInput ("Digital Piano", "digital-piano");
    Quorvane::MidiInputTestHooks::addInput ("Drum Pads", "drum-pads");
    install ("PartiscopePlugin");
    install ("Partiscope Micro");

    // A desktop with a panel at the top, its tray on the right and its work area below it.
    quorvanetest::TrayDesktop desktop;
    desktop.setBackground (juce::Colour (0xFF4A6A8A));
    desktop.setWorkArea (desktop.getAreaBeside (quorvanetest::PanelEdge::top, quorvanetest::TrayHostProcess::panelHeight));
    quorvanetest::TrayHostProcess host (quorvanetest::TrayHostProcess::Kind::ownXEmbedHost, quorvanetest::PanelEdge::top);
    ASSERT_TRUE (host.start());
    StatusBar::TestHooks::simulateTrayHost (false);

    startServer();
    std::optional<juce::Rectangle<int>> icon;
    ASSERT_TRUE (quorvanetest::TrayDesktop::waitFor ([&]
                                                     { return (icon = desktop.findDockedIcon()).has_value(); }));
    // Wait for the three inputs and the merger port in the device list.
    quorvanetest::runMessageLoopUntil ([this]
                                       { return getRuntimeTree().getChildWithName ("MidiInputDeviceListProperties").getNumChildren() >= 4; },
                                       3000);

    struct Picture
    {
        bool dark;
        const char* popupFile;
        const char* moreFile;
    };

    for (const auto& picture : { Picture{ false, "tray-popup-light.png", "tray-more-light.png" },
                                 Picture{ true, "tray-popup-dark.png", "tray-more-dark.png" } })
    {
        StatusBar::TestHooks::forceDarkAppearance (picture.dark);
        desktop.click (icon->getCentre());
        ASSERT_TRUE (quorvanetest::TrayDesktop::waitFor ([this]
                                                         { return tray().getPopup() != nullptr && tray().getPopup()->isShowing(); }));
        auto* popup = tray().getPopup();
        // The windows' pending paints reach the screen.
        quorvanetest::runMessageLoopFor (300);

        EXPECT_TRUE (writePng (desktop.grabScreen (areaAround (desktop, *icon, { popup })), outputFolder.getChildFile (picture.popupFile)));

        auto* subWindow = hoverMoreButton();
        ASSERT_NE (subWindow, nullptr);
        quorvanetest::runMessageLoopFor (300);
        EXPECT_TRUE (writePng (desktop.grabScreen (areaAround (desktop, *icon, { popup, subWindow })),
                               outputFolder.getChildFile (picture.moreFile)));

        desktop.click (icon->getCentre());
        ASSERT_TRUE (quorvanetest::TrayDesktop::waitFor ([this]
                                                         { return tray().getPopup() == nullptr; }));
    }
}
