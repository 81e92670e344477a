/*
 * Tests ZepMainWindow on a real display through applications started in window mode 0. The
 * window's rectangle is kept as an "x y w h" string under "windowPosition" in the persistent
 * tree's UiPersistentProperties child. A usable stored rectangle places the window, and an
 * unusable one is replaced by the default. Moves and resizes of the visible window write back into
 * that child, and writes into it move the window. The active state is mirrored into the runtime
 * tree's UiRuntimeProperties child. Other tests cover the resizable and constrainer settings, the
 * seamless title bar and teardown order. The fixture owns both trees, so tests can read what the
 * window writes.
 */
#include "AppKitApplicationTestHooks.h"
#include "DisplayTestSupport.h"
#include "DummyMainComponent.h"
#include "TestSupport.h"
#include "UiRuntimeCallbacks.h"
#include "UiTestSupport.h"
#include "WindowPlacement.h"

using Zepsonic::WindowPlacement;
using Zepsonic::ZepMainWindow;
using Zepsonic::AppKitApplicationTestHooks::Call;

namespace
{
struct MainWindowTest : public quorvanetest::TempHomeTest
{
    MainWindowTest()
    {
        uitest::parkRealPointer();
        Zepsonic::AppKitApplicationTestHooks::reset();
    }

    // Tests that shut down and reset the application themselves leave the pointer null, so
    // shutdown is not called twice.
    ~MainWindowTest() override
    {
        if (app != nullptr)
            app->shutdown();
    }

    // Builds the application in window mode 0 and initialises it. It asserts in debug builds that
    // a main window exists before returning it.
    ZepMainWindow& start (bool seamless = false)
    {
        app = uitest::makeApp (0, runtimeTree, appTree, seamless);
        app->initialise ({});
        jassert (app->getMainWindow() != nullptr);
        return *app->getMainWindow();
    }

    // Appends a new child on every call. getChildWithName returns the first match, so the looping
    // test replaces appTree before each call.
    void storePosition (const juce::String& position)
    {
        juce::ValueTree child ("UiPersistentProperties");
        child.setProperty ("windowPosition", position, nullptr);
        appTree.appendChild (child, nullptr);
    }

    juce::ValueTree uiPersistent() { return appTree.getChildWithName ("UiPersistentProperties"); }
    juce::ValueTree uiRuntime() { return runtimeTree.getChildWithName ("UiRuntimeProperties"); }
    juce::String storedPosition() { return uiPersistent()["windowPosition"].toString(); }

    // Gives 600 by 400 placed by WindowPlacement::centredInOrAtOrigin within the primary display's
    // user area. Tests compare both the bounds and the stored string with it.
    static juce::Rectangle<int> defaultPosition()
    {
        return WindowPlacement::centredInOrAtOrigin (WindowPlacement::getPrimaryDisplayUserArea(), 600, 400);
    }

    juce::ValueTree appTree = uitest::makeAppTree();
    juce::ValueTree runtimeTree = uitest::makeRuntimeTree();
    std::unique_ptr<uitest::RecordingApp> app;
};
} // namespace

TEST_F (MainWindowTest, FirstStartShowsTheDefaultWindowCentredOnTheUserArea)
{
    auto& window = start();

    ASSERT_TRUE (uitest::waitUntilActive (window)) << "the window never showed";
    EXPECT_TRUE (window.isShowing());
    EXPECT_EQ (window.getName(), "Quorvane Hub");
    EXPECT_NE (dynamic_cast<Zepsonic::DummyMainComponent*> (window.getContentComponent()), nullptr);

    // Rectangle::toString gives "x y w h", so the default is stored in the same form that is read
    // back.
    EXPECT_EQ (storedPosition(), defaultPosition().toString());
    EXPECT_EQ (window.getBounds(), defaultPosition());
    // The only AppKit call with a window is one activate with argument 1; no activation policy is
    // set.
    EXPECT_EQ (Zepsonic::AppKitApplicationTestHooks::getRecordedCalls(), (std::vector<Call>{ { Call::activate, 1 } }));
}

TEST_F (MainWindowTest, StoredPositionPlacesTheWindow)
{
    storePosition ("100 120 500 300");
    auto& window = start();

    ASSERT_TRUE (uitest::waitUntilActive (window));
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (100, 120, 500, 300));
    EXPECT_EQ (storedPosition(), "100 120 500 300");
}

TEST_F (MainWindowTest, UnusableStoredPositionIsReplacedByTheDefault)
{
    // The cases are an empty string, a zero-sized rectangle, a rectangle 1 pixel wide and text
    // that is no rectangle. Each is rewritten as the default and placed as the default.
    for (auto* stored : { "", "0 0 0 0", "5 5 1 100", "garbage" })
    {
        SCOPED_TRACE (stored);
        // A fresh tree and temporary home per case means only this case's stored position is read.
        appTree = uitest::makeAppTree();
        storePosition (stored);

        quorvanetest::TempHome home;
        auto& window = start();

        EXPECT_EQ (storedPosition(), defaultPosition().toString());
        EXPECT_EQ (window.getBounds(), defaultPosition());

        app->shutdown();
        app.reset();
    }
}

TEST_F (MainWindowTest, MovingOrResizingTheVisibleWindowStoresItsRectangle)
{
    auto& window = start();
    ASSERT_TRUE (uitest::waitUntilActive (window));

    window.setTopLeftPosition (50, 60);
    // The store is checked with no message-loop pumping, so a move is written synchronously.
    // Moving to 50,60 keeps the 600 by 400 size.
    EXPECT_EQ (storedPosition(), "50 60 600 400");

    window.setSize (700, 450);
    EXPECT_EQ (storedPosition(), "50 60 700 450");

    // Pumping for 100 ms gives any echo of the written property time to arrive. The bounds staying
    // put shows the window's own writes do not move it.
    quorvanetest::runMessageLoopFor (100);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (50, 60, 700, 450)) << "the window is not moved by its own writes";
}

TEST_F (MainWindowTest, HiddenWindowStoresNothing)
{
    auto& window = start();
    ASSERT_TRUE (uitest::waitUntilActive (window));
    const auto before = storedPosition();

    // Once hidden, neither a move nor a resize may change what is stored.
    window.setVisible (false);
    window.setTopLeftPosition (30, 40);
    window.setSize (300, 200);

    EXPECT_EQ (storedPosition(), before);
}

TEST_F (MainWindowTest, WindowOfNoWidthStoresNothing)
{
    auto& window = start();
    ASSERT_TRUE (uitest::waitUntilActive (window)) << "the window never showed";
    const auto before = storedPosition();

    // A window on the screen is never narrower than one pixel here; off the desktop it keeps
    // the width it is given, so the window's own rule is what decides.
    window.removeFromDesktop();
    // The window is still visible after leaving the desktop, so only the width rule can block the
    // store.
    ASSERT_TRUE (window.isVisible());

    window.setBounds (70, 80, 0, 300);
    ASSERT_EQ (window.getWidth(), 0);
    EXPECT_EQ (storedPosition(), before);

    // A width of 2 is stored at once as "70 80 2 300".
    window.setBounds (70, 80, 2, 300);
    EXPECT_EQ (storedPosition(), "70 80 2 300") << "any width above 0 is stored";
}

TEST_F (MainWindowTest, WritingTheStoredPositionMovesTheWindow)
{
    auto& window = start();
    ASSERT_TRUE (uitest::waitUntilActive (window));

    // Writing a usable rectangle into the tree moves the window synchronously.
    uiPersistent().setProperty ("windowPosition", "200 210 500 300", nullptr);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (200, 210, 500, 300));

    // Unusable text, an empty string and a zero size are all ignored. The window keeps the last
    // usable rectangle, 200 210 500 300.
    for (auto* unusable : { "garbage", "", "10 10 0 0" })
    {
        SCOPED_TRACE (unusable);
        uiPersistent().setProperty ("windowPosition", unusable, nullptr);
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (200, 210, 500, 300)) << "an unusable rectangle is ignored";
    }
}

TEST_F (MainWindowTest, ActiveStateIsMirroredIntoTheRuntimeTree)
{
    // The callbacks are set up before the window exists, so they create the UiRuntimeProperties
    // child first. They also receive each IsActiveWindow change as a bool.
    Zepsonic::Properties::UiRuntimeCallbacks callbacks;
    juce::Array<bool> reports;
    callbacks.onIsActiveWindow = [&] (bool active)
    { reports.add (active); };
    callbacks.init (runtimeTree, true, false);

    auto& window = start();

    // A single child shows the window reused the existing UiRuntimeProperties child rather than
    // adding a second one.
    ASSERT_EQ (runtimeTree.getNumChildren(), 1) << "the window adopts the existing child";
    EXPECT_TRUE (uiRuntime().hasProperty ("IsActiveWindow"));
    ASSERT_FALSE (reports.isEmpty());
    EXPECT_FALSE (reports.getFirst()) << "inactive while being built";

    ASSERT_TRUE (uitest::waitUntilActive (window));
    EXPECT_TRUE ((bool) uiRuntime()["IsActiveWindow"]);
    EXPECT_TRUE (reports.getLast());

    // A second window brought to the front with focus takes the active state from the main window.
    juce::DocumentWindow other ("other", juce::Colours::grey, 0, true);
    other.setBounds (700, 600, 200, 150);
    other.setVisible (true);
    other.toFront (true);

    ASSERT_TRUE (uitest::waitUntilActive (other));
    // Deactivation arrives through the message loop, so the loop is polled for up to 2000 ms until
    // the mirrored flag turns false.
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return !(bool) uiRuntime()["IsActiveWindow"]; },
                                                    2000));
    EXPECT_FALSE (reports.getLast());
}

TEST_F (MainWindowTest, ResizingIsLeftToTheApplicationsSetting)
{
    auto hasCornerResizer = [] (juce::Component& window)
    {
        for (auto* child : window.getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                return true;

        return false;
    };

    for (const auto resizable : { true, false })
    {
        SCOPED_TRACE (resizable ? "resizable" : "fixed size");
        quorvanetest::TempHome home;
        // The arguments are company, name, version, a 600 by 400 size, no constrainer, the
        // resizable flag and a non-seamless title bar.
        app = std::make_unique<uitest::RecordingApp> (0, runtimeTree, appTree, "Quorvane", "Quorvane Hub", "1.1.2",
                                                      juce::Point<int> (600, 400), nullptr, resizable, false);
        app->initialise ({});
        auto& window = *app->getMainWindow();
        ASSERT_TRUE (uitest::waitUntilActive (window)) << "the window never showed";

        EXPECT_EQ (window.isResizable(), resizable) << "the application's setting wins over the window's own";
        // A corner resizer child must exist exactly when the application allows resizing.
        EXPECT_EQ (hasCornerResizer (window), resizable);
        EXPECT_TRUE (window.isUsingNativeTitleBar());

        app->shutdown();
        app.reset();
    }
}

TEST_F (MainWindowTest, SeamlessTitleBarShowsOnlyTheCloseButton)
{
    auto& window = start (true);
    ASSERT_TRUE (uitest::waitUntilActive (window));

    EXPECT_FALSE (window.isUsingNativeTitleBar());
    // The seamless bar is 30 pixels high and drawn by the application's own title-bar look and
    // feel, not a native bar.
    EXPECT_EQ (window.getTitleBarHeight(), 30);
    EXPECT_EQ (&window.getLookAndFeel(), &app->getTitleBarLookAndFeel());

    auto* close = window.getCloseButton();
    ASSERT_NE (close, nullptr);
    const auto titleBar = window.getTitleBarArea();
    // The button is 18 by 18, inset 5 from the bar's right and top. For a bar whose right edge is
    // 600 and top is 0, it sits at 577,5.
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (titleBar.getRight() - 5 - 18, titleBar.getY() + 5, 18, 18));
    EXPECT_TRUE (close->isShowing());

    // JUCE's window shows and enables its title-bar buttons again when it installs them and
    // whenever it becomes active; never given a place, the other two stay without an area.
    for (auto* other : { window.getMinimiseButton(), window.getMaximiseButton() })
    {
        ASSERT_NE (other, nullptr);
        EXPECT_TRUE (other->getBounds().isEmpty());
    }
}

// The close button is given a red square for its normal state and a lime one for hover. The colour
// at its centre then shows which state it is drawn in.
TEST_F (MainWindowTest, PointerOverTheSeamlessCloseButtonHighlightsItAndAClickQuits)
{
    auto square = [] (juce::Colour colour)
    {
        auto drawable = std::make_unique<juce::DrawableRectangle>();
        drawable->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f)));
        drawable->setFill (colour);
        return drawable;
    };

    app = uitest::makeApp (0, runtimeTree, appTree, true);
    app->getTitleBarLookAndFeel().setTitleButtonDrawables (0, square (juce::Colours::red), square (juce::Colours::lime));
    app->initialise ({});
    auto& window = *app->getMainWindow();
    ASSERT_TRUE (uitest::waitUntilActive (window));

    auto& close = *window.getCloseButton();
    const auto centre = close.getLocalBounds().getCentre();
    auto centreColour = [&]
    { return close.createComponentSnapshot (close.getLocalBounds()).getPixelAt (centre.x, centre.y); };

    EXPECT_EQ (centreColour(), juce::Colours::red);

    uitest::sendMouse (close, centre, {});
    EXPECT_TRUE (close.isOver());
    EXPECT_EQ (centreColour(), juce::Colours::lime);

    // Moving the pointer to the window's bottom-left corner takes it off the button, so the
    // highlight returns to red. Hovering alone requests no quit.
    uitest::sendMouse (window, { 5, window.getHeight() - 5 }, {});
    EXPECT_FALSE (close.isOver());
    EXPECT_EQ (centreColour(), juce::Colours::red);
    EXPECT_EQ (app->quitRequests, 0);

    // A real click on the button makes the application's quit request count go from 0 to 1.
    uitest::clickAt (close, centre);
    EXPECT_EQ (app->quitRequests, 1) << "closing the main window quits the application";
}

// The window is built directly, with the application in no-window mode, and counts its resized
// calls. After the first placement it remembers its display's total area. Two 10-pixel moves
// within that display must cause no new layout, yet the latest bounds are still stored.
TEST_F (MainWindowTest, MovesWithinOneDisplayDoNotLayTheWindowOutAgain)
{
    struct CountingWindow : public ZepMainWindow
    {
        using ZepMainWindow::ZepMainWindow;
        void resized() override
        {
            ++layouts;
            ZepMainWindow::resized();
        }
        int layouts = 0;
    };

    app = uitest::makeApp (Zepsonic::ZepApp::noMainWindow, runtimeTree, appTree);
    CountingWindow window (*app, "counting", std::make_unique<Zepsonic::DummyMainComponent>(), runtimeTree, appTree, { 600, 400 }, nullptr);
    ASSERT_TRUE (uitest::waitUntilActive (window));

    auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getBounds());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (window.getLastDisplayArea(), display->totalArea) << "the first move found the display";

    const auto layoutsBefore = window.layouts;
    window.setTopLeftPosition (window.getX() + 10, window.getY() + 10);
    window.setTopLeftPosition (window.getX() + 10, window.getY() + 10);

    EXPECT_EQ (window.layouts, layoutsBefore);
    EXPECT_EQ (storedPosition(), window.getBounds().toString());
}

// Destroying the application while its seamless window is open must delete the window too, which
// the SafePointer turning null shows. No top-level window may remain once the message loop has run
// for up to 1000 ms.
TEST_F (MainWindowTest, ApplicationDestroyedWithItsSeamlessWindowOpenLetsGoOfItFirst)
{
    auto& window = start (true);
    ASSERT_TRUE (uitest::waitUntilActive (window));

    juce::Component::SafePointer<ZepMainWindow> watched (&window);
    app.reset();

    EXPECT_EQ (watched, nullptr) << "the window went with the application";
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                    { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; },
                                                    1000));
}

// The constrainer limits sizes to between 200 by 150 and 500 by 350.
TEST_F (MainWindowTest, ConstrainerOfTheApplicationLimitsTheWindow)
{
    auto constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    constrainer->setSizeLimits (200, 150, 500, 350);

    app = std::make_unique<uitest::RecordingApp> (0, runtimeTree, appTree, "Quorvane", "Quorvane Hub", "1.1.2",
                                                  juce::Point<int> (600, 400), std::move (constrainer), true, false);
    app->initialise ({});
    auto& window = *app->getMainWindow();
    ASSERT_TRUE (uitest::waitUntilActive (window));

    window.setBounds (40, 50, 800, 600);

    // Asking for 800 by 600 at 40,50 gives 500 by 350 at the same corner. The stored string holds
    // the limited rectangle, not the requested one.
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (40, 50, 500, 350));
    EXPECT_EQ (storedPosition(), "40 50 500 350");
}
