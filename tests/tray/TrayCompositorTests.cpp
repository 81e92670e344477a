// The built hub's popup and More window in Debian's trayer, on a virtual display of the test's
// own, with and without a compositing manager (xcompmgr), read from the display's screen memory
// as a monitor would show it: where the rounded panel is not, the desktop shows. Reading the
// windows back through X would not do: a window's own image shows its cut-away and transparent
// pixels as black, whatever reaches the screen.

#include "HubProcess.h"
#include "PopupGeometry.h"
#include "TestSupport.h"
#include "TrayDesktop.h"
#include "TrayDiagnostics.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace quorvanetest;
using R = juce::Rectangle<int>;
using namespace quorvanetest::popupgeometry;

namespace
{
/** The screen's pixels at one moment, as 0x00RRGGBB values row by row. */
struct ScreenPicture
{
    int width = 0, height = 0;
    std::vector<juce::uint32> pixels;

    juce::uint32 at (juce::Point<int> point) const
    {
        if (!R (width, height).contains (point))
            return 0xffffffffu;

        return pixels[(size_t) (point.y * width + point.x)];
    }
};

/** A virtual display (Xvfb) of the test's own that keeps its screen memory in a file, so that
    the test reads what the screen shows, composited or not. DISPLAY names it while this object
    lives. */
class FramebufferDisplay
{
public:
    explicit FramebufferDisplay (bool withVisualsWithAlpha)
        : display ({ { 1280, 800 }, 0, true, withVisualsWithAlpha })
    {
    }

    bool isRunning() const { return display.isRunning(); }

    juce::String getServerLog() const { return display.getServerLog(); }

    ScreenPicture read() const
    {
        const auto file = display.getScreenMemoryFile();
        juce::MemoryBlock data;

        if (!file.loadFileAsData (data) || data.getSize() < headerWords * 4)
            return {};

        // The header is big-endian 32-bit words; the pixels follow the window name and the
        // colour map, 32 bits each in the server's own byte order.
        const auto word = [&data] (int index)
        { return (int) juce::ByteOrder::bigEndianInt (static_cast<const char*> (data.getData()) + index * 4); };

        ScreenPicture picture;
        picture.width = word (4);
        picture.height = word (5);
        const auto bitsPerPixel = word (11), bytesPerLine = word (12), colourCount = word (19);
        const auto offset = (size_t) word (0) + (size_t) colourCount * 12;

        if (bitsPerPixel != 32 || offset + (size_t) bytesPerLine * (size_t) picture.height > data.getSize())
            return {};

        picture.pixels.resize ((size_t) (picture.width * picture.height));

        for (int y = 0; y < picture.height; ++y)
        {
            const auto* row = static_cast<const juce::uint8*> (data.getData()) + offset + (size_t) (y * bytesPerLine);

            for (int x = 0; x < picture.width; ++x)
            {
                juce::uint32 pixel = 0;
                std::memcpy (&pixel, row + x * 4, 4);
                picture.pixels[(size_t) (y * picture.width + x)] = pixel & 0xffffffu;
            }
        }

        return picture;
    }

    /** What the screen shows now, as an image. */
    juce::Image readImage() const
    {
        const auto picture = read();
        juce::Image image (juce::Image::RGB, juce::jmax (1, picture.width), juce::jmax (1, picture.height), true);

        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                image.setPixelAt (x, y, juce::Colour (0xff000000u | picture.at ({ x, y })));

        return image;
    }

private:
    static constexpr size_t headerWords = 25;

    VirtualDisplay display;
};

// Places of a window where its rounded panel is not: its 1-pixel border and the corners
// outside the panel's rounding.
std::vector<std::pair<const char*, juce::Point<int>>> getSpotsOffThePanel (R window)
{
    const auto right = window.getRight() - 1, bottom = window.getBottom() - 1;
    const auto x = window.getX(), y = window.getY();

    return { { "top-left corner", { x, y } },
             { "inside the top-left rounding", { x + 1, y + 1 } },
             { "middle of the top edge", { window.getCentreX(), y } },
             { "middle of the left edge", { x, window.getCentreY() } },
             { "top-right corner", { right, y } },
             { "inside the top-right rounding", { right - 1, y + 1 } },
             { "bottom-left corner", { x, bottom } },
             { "bottom-right corner", { right, bottom } },
             { "inside the bottom-right rounding", { right - 1, bottom - 1 } },
             { "middle of the bottom edge", { window.getCentreX(), bottom } } };
}

// What the screen shows at the window's spots off its panel where the desktop shown before
// the window opened does not; empty when the desktop shows at all of them and the panel shows
// in the middle.
juce::String describeWrongPixels (R window, const ScreenPicture& before, const ScreenPicture& now)
{
    juce::String wrong;

    for (const auto& [where, point] : getSpotsOffThePanel (window))
        if (now.at (point) != before.at (point))
            wrong << where << " " << point.toString() << ": 0x" << juce::String::toHexString ((int) now.at (point)).paddedLeft ('0', 6)
                  << " instead of the desktop's 0x" << juce::String::toHexString ((int) before.at (point)).paddedLeft ('0', 6) << "\n";

    if (now.at (window.getCentre()) == before.at (window.getCentre()))
        wrong << "the panel does not show in the middle\n";

    return wrong;
}

enum class Compositor
{
    none,
    startedBeforeTheHub,
    startedAfterTheHub,
    selectionOwnedOnly // a compositing manager that the hub cannot use: no 32-bit visual
};

struct Desktop
{
    const char* name;
    Compositor compositor;
    bool withVisualsWithAlpha;
};

// Names the desktop in test listings instead of its raw bytes.
void PrintTo (const Desktop& desktop, std::ostream* out)
{
    *out << desktop.name;
}

class TrayWindowsOnTheScreen : public TempHomeTest,
                               public ::testing::WithParamInterface<Desktop>
{
protected:
    // The window of that name once it shows with that size.
    std::optional<R> waitForWindow (const juce::String& name, int width, int height)
    {
        std::optional<R> found;
        TrayDesktop::waitFor ([&]
                              {
                                  found = desktop.findShownWindow (name);
                                  return found.has_value() && found->getWidth() == width && found->getHeight() == height; });
        return found;
    }

    // Waits until the screen shows the window's panel with the desktop around it; returns what
    // is wrong when it never does.
    juce::String waitForPanelOnly (R window, const ScreenPicture& before)
    {
        juce::String wrong;
        TrayDesktop::waitFor ([&]
                              { return (wrong = describeWrongPixels (window, before, screen.read())).isEmpty(); });
        return wrong;
    }

    const juce::Colour wallpaper{ 0xff4a6a8a };
    FramebufferDisplay screen{ GetParam().withVisualsWithAlpha };
    TrayDesktop desktop;
    TrayHostProcess host{ TrayHostProcess::Kind::trayer, PanelEdge::top };
    CompositorProcess compositor;
};

TEST_P (TrayWindowsOnTheScreen, PopupAndMoreWindowShowOnlyTheirRoundedPanels)
{
    ASSERT_TRUE (screen.isRunning()) << screen.getServerLog();
    desktop.startRecordingWindows();
    const auto workArea = desktop.getAreaBeside (PanelEdge::top, TrayHostProcess::panelHeight);
    desktop.setBackground (wallpaper);
    desktop.setWorkArea (workArea);
    ASSERT_TRUE (host.start());

    if (GetParam().compositor == Compositor::startedBeforeTheHub)
    {
        ASSERT_TRUE (compositor.start());
    }

    if (GetParam().compositor == Compositor::selectionOwnedOnly)
        desktop.ownSelection ("_NET_WM_CM_S0");

    HubProcess hub;
    ASSERT_GE (hub.startAndWaitForPort (15000), 2) << hub.readLog();

    if (GetParam().compositor == Compositor::startedAfterTheHub)
    {
        ASSERT_TRUE (compositor.start());
    }

    std::optional<R> icon;
    ASSERT_TRUE (TrayDesktop::waitFor ([&]
                                       { return (icon = desktop.findDockedIcon()).has_value(); }))
        << "no icon docked in the tray";

    // The screen keeps the pointer's picture in its memory: it rests in a corner away from the
    // windows whenever the screen is read.
    desktop.movePointer ({ 0, workArea.getBottom() - 1 });
    ASSERT_TRUE (TrayDesktop::waitFor ([&]
                                       { return screen.read().at (workArea.getCentre()) == (wallpaper.getARGB() & 0xffffffu); }))
        << "the desktop never shows its wallpaper";
    const auto before = screen.read();

    desktop.click (icon->getCentre());
    const auto popup = waitForWindow ("Quorvane Hub", popupWidth, popupHeight);
    ASSERT_TRUE (popup.has_value()) << describeTrayDesktop (desktop, hub, screen.readImage());
    desktop.movePointer (popup->getCentre());
    const auto popupWrong = waitForPanelOnly (*popup, before);
    EXPECT_TRUE (popupWrong.isEmpty()) << "the popup at " << popup->toString() << ":\n"
                                       << popupWrong;

    desktop.movePointer (moreButtonCentre (*popup));
    const auto more = waitForWindow ("Quorvane Hub Inputs", moreWidth, moreHeight);
    ASSERT_TRUE (more.has_value()) << describeTrayDesktop (desktop, hub, screen.readImage());
    const auto moreWrong = waitForPanelOnly (*more, before);
    EXPECT_TRUE (moreWrong.isEmpty()) << "the More window at " << more->toString() << ":\n"
                                      << moreWrong;

    desktop.click (quitButtonCentre (*popup));
    EXPECT_EQ (hub.waitForExit (quorvanetest::HubProcess::quitTimeoutMs), 0) << describeTrayDesktop (desktop, hub, screen.readImage());
    const auto log = hub.readLog();
    EXPECT_FALSE (log.contains ("Assertion failure")) << log;
    // JUCE's Debug build prints every X error the hub's requests meet as "X returned ...".
    EXPECT_FALSE (log.contains ("X returned")) << "an X error: " << log;
}

INSTANTIATE_TEST_SUITE_P (Desktops,
                          TrayWindowsOnTheScreen,
                          ::testing::Values (Desktop{ "WithoutACompositor", Compositor::none, true },
                                             Desktop{ "WithXcompmgr", Compositor::startedBeforeTheHub, true },
                                             Desktop{ "WithXcompmgrStartedAfterTheHub", Compositor::startedAfterTheHub, true },
                                             Desktop{ "WithACompositorButNoVisualWithAlpha", Compositor::selectionOwnedOnly, false }),
                          [] (const ::testing::TestParamInfo<Desktop>& desktopInfo)
                          { return std::string (desktopInfo.param.name); });

} // namespace
