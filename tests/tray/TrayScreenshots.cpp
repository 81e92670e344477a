// Makes the README's pictures of the tray: the popup in the light and the dark appearance, and
// the popup with its More window. Not a test: scripts/make-tray-screenshots.sh runs it on a
// virtual display with the folder to write into in QUORVANE_SCREENSHOT_DIR.

#include "TrayTestFixture.h"

#include "HubSystemTraySubWindow.h"
#include "MidiInputTestHooks.h"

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

// The windows' own images drawn where they stand, on a transparent canvas around them all.
juce::Image compose (std::initializer_list<juce::Component*> windows)
{
    juce::Rectangle<int> area;

    for (auto* window : windows)
        area = area.isEmpty() ? window->getScreenBounds() : area.getUnion (window->getScreenBounds());

    juce::Image canvas (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (canvas);

    for (auto* window : windows)
        g.drawImageAt (TrayTest::snapshot (*window), window->getScreenX() - area.getX(), window->getScreenY() - area.getY());

    return canvas;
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
    startServer();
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
        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr);

        EXPECT_TRUE (writePng (compose ({ popup }), outputFolder.getChildFile (picture.popupFile)));

        auto* subWindow = hoverMoreButton();
        ASSERT_NE (subWindow, nullptr);
        EXPECT_TRUE (writePng (compose ({ popup, subWindow }), outputFolder.getChildFile (picture.moreFile)));

        ASSERT_TRUE (StatusBar::TestHooks::clickStatusItem (StatusBar::TestHooks::MouseButton::left));
    }
}
