// The installer's main window on a real display (Xvfb): where it opens, its OpenGL flag file,
// the seamless title bar, and one window after two builds.

#include "InstallerAppTestSupport.h"
#include "WindowPlacement.h"

using namespace installertest;
using Zepsonic::ZepMainWindow;

namespace
{
// Each test runs in its own sandbox; the destructor shuts down an app that is still present, and
// tests that shut it down themselves reset the pointer first, so no app is shut down twice.
struct WindowsMainWindowTest : public ::testing::Test
{
    ~WindowsMainWindowTest() override
    {
        if (app != nullptr)
            app->shutdown();
    }

    // Builds a new app from the persisted tree and initialises it with the command line; it
    // dereferences the main window, so it is only for command lines that build one.
    ZepMainWindow& start (const juce::String& commandLine = {})
    {
        app = makeApp (0, persisted);
        app->initialise (commandLine);
        return *app->getMainWindow();
    }

    juce::File glFile() const
    {
        return roamingFolder().getChildFile ("Application Support/Quorvane/Quorvane Hub Installer/gl");
    }

    void storePosition (const juce::String& text)
    {
        // Creates the UiPersistentProperties child when it is missing, so a fresh tree can take a
        // stored position.
        persisted.getOrCreateChildWithName ("UiPersistentProperties", nullptr).setProperty ("windowPosition", text, nullptr);
    }

    juce::String storedPosition() const
    {
        return persisted.getChildWithName ("UiPersistentProperties")["windowPosition"].toString();
    }

    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    juce::ValueTree persisted{ "AppProperties" };
    std::unique_ptr<RecordingZepApp> app;
};

juce::Rectangle<int> mainDisplayUserArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}
} // namespace

TEST (OpenGLFlag, LeadingNumberOtherThanZeroEnablesOpenGL)
{
    struct Case
    {
        const char* text;
        bool enabled;
    };

    // Only a number at the start counts, after optional spaces and one sign: "  7", "-1" and "+3"
    // enable, "1 and more" enables from its leading 1, while "00" and "-0" are zero and "x1" has
    // no leading number.
    const Case cases[] = {
        { "1", true },
        { "2", true },
        { "1 and more", true },
        { "  7", true },
        { "-1", true },
        { "+3", true },
        { "", false },
        { "0", false },
        { "00", false },
        { "no number", false },
        { "x1", false },
        { "-0", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZepMainWindow::flagTextEnablesOpenGL (c.text), c.enabled) << "text \"" << c.text << "\"";
}

TEST_F (WindowsMainWindowTest, FirstStartOpensCentredAndWritesTheFlagFileOnce)
{
    auto& window = start();

    // The first start centres a 495 by 660 window in the primary display's user area, and that
    // rectangle, as text, is what gets stored.
    const auto expected = Zepsonic::WindowPlacement::centredIn (mainDisplayUserArea(), 495, 660);
    EXPECT_EQ (window.getBounds(), expected);
    EXPECT_EQ (storedPosition(), expected.toString());
    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (window.isResizable()) << "the installer's window keeps its size";

    ASSERT_TRUE (glFile().existsAsFile());
    // The first start writes "0" to the flag file and attaches no OpenGL context.
    EXPECT_EQ (glFile().loadFileAsString(), "0");
    EXPECT_FALSE (window.hasOpenGLContext());

    // Not rewritten later, even when the window is built again.
    glFile().replaceWithText ("0 user choice");
    // Building the window again leaves the file as the user last wrote it, so it is written only
    // when missing.
    app->createMainWindow();
    EXPECT_EQ (glFile().loadFileAsString(), "0 user choice");

    const auto image = app->getMainWindow()->createComponentSnapshot (app->getMainWindow()->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 495) << "the window shows";
}

TEST_F (WindowsMainWindowTest, NoFlagFileIsReadOrWrittenBehindALink)
{
    // The outside folder is a sibling of the sandbox root, so the sandbox's removal does not reach
    // it; it is deleted at the test's end.
    const auto outside = sandbox.getRoot().getSiblingFile (sandbox.getRoot().getFileName() + "-outside");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    ASSERT_TRUE (glFile().getParentDirectory().getParentDirectory().getParentDirectory().createDirectory().wasOk());
    // The link replaces "Application Support/Quorvane", two levels above the flag file; the window
    // must still open, without OpenGL, and nothing may be made outside.
    ASSERT_TRUE (outside.createSymbolicLink (glFile().getParentDirectory().getParentDirectory(), false)) << "Application Support/Quorvane";

    auto& window = start();

    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (window.hasOpenGLContext());
    EXPECT_TRUE (outside.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << "nothing made behind the link";
    outside.deleteRecursively();
}

TEST_F (WindowsMainWindowTest, ReopensWhereTheStateSaysUnlessThatIsTooNarrow)
{
    struct Case
    {
        const char* stored;
        bool centred;
    };

    // A stored position is used only while it is wide enough: "40 50 495 660" is kept, while a
    // width of 1, a width and height of 0, or no text at all centre the window.
    const Case cases[] = { { "40 50 495 660", false }, { "40 50 1 660", true }, { "40 50 0 0", true }, { "", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        persisted = juce::ValueTree ("AppProperties");
        storePosition (c.stored);
        auto& window = start();

        const auto expected = c.centred ? Zepsonic::WindowPlacement::centredIn (mainDisplayUserArea(), 495, 660)
                                        : juce::Rectangle<int> (40, 50, 495, 660);
        EXPECT_EQ (window.getBounds(), expected);
        EXPECT_EQ (storedPosition(), expected.toString());
        app->shutdown();
        // Removing the settings file after shutdown, and resetting the app so the fixture does not
        // shut it down again, lets each case start from its own stored position.
        app->getSettingsFileStore().deleteFile();
        app.reset();
    }
}

TEST_F (WindowsMainWindowTest, SeamlessTitleBarRebuildsTheWindowAndHeadlessBuildsNone)
{
    auto& first = start();
    juce::Component::SafePointer<ZepMainWindow> firstWindow (&first);

    juce::Image background (juce::Image::RGB, 495, 660, true);
    // Setting the seamless title bar builds a new window; the SafePointer becomes null once the
    // first window is deleted, and only one component is left on the desktop.
    app->setSeamlessTitleBar (background, nullptr, nullptr);

    auto* second = app->getMainWindow();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (firstWindow.getComponent(), nullptr) << "the first window was deleted";
    EXPECT_FALSE (second->isUsingNativeTitleBar());
    EXPECT_EQ (second->getTitleBarHeight(), 30);
    EXPECT_EQ (&second->getLookAndFeel(), &app->getTitleBarLookAndFeel());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 1);

    app->shutdown();
    app.reset();

    // A command line that holds "--headless" inside other text also builds no window.
    for (const auto* commandLine : { "--headless", "x--headlessy" })
    {
        SCOPED_TRACE (commandLine);
        auto headlessApp = makeApp (0);
        headlessApp->initialise (commandLine);
        EXPECT_EQ (headlessApp->getMainWindow(), nullptr);
    }
}

TEST_F (WindowsMainWindowTest, FlagFileOnAttachesAnOpenGLContextAndClosingAsksToQuit)
{
    glFile().getParentDirectory().createDirectory();
    // "1" in the flag file, written before the first start, makes the window attach an OpenGL
    // context.
    glFile().replaceWithText ("1");

    auto& window = start();
    EXPECT_TRUE (window.hasOpenGLContext());

    // Closing the window records one quit request with the app.
    window.closeButtonPressed();
    EXPECT_EQ (app->quitRequests, 1);
}
