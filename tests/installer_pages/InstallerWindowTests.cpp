// The installer's window road in this process, on a display: the application object with the
// shipped resource table (manifest, pictures and payload) in a Windows sandbox of the test's
// own. Every check of what the user sees samples the window's own image.

#include "installer/app/AppInstaller.h"
#include "installer/pages/InstallPage.h"
#include "installer/pages/ResultPage.h"
#include "installer/pages/UI.h"
#include "installer/pages/WelcomePage.h"

#include "ShippedInstallLog.h"
#include "TestSupport.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace WindowsPlatform::TestHooks;

namespace
{
/** The installer with its quit request counted, so the test's message loop keeps running. */
class RecordingInstaller : public Zepsonic::AppInstaller
{
public:
    // Counts the quit request instead of passing it on, so a test can wait for the counter to
    // reach one.
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

// Colours sampled from the real window image; near below compares red, green and blue only.
const juce::Colour white{ 0xFFFDFEFE };
const juce::Colour markBlue{ 0xFF0B53F6 };
const juce::Colour shieldBlue{ 0xFF0276D7 };
const juce::Colour dashGrey{ 0xFFD3D3D3 };

// True when each of red, green and blue lies within the tolerance; alpha is not compared.
bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

class InstallerWindowTest : public quorvanetest::TempHomeTest
{
protected:
    // The application is shut down only if a test started it. It is declared last, so it is
    // destroyed before the environment variable and the sandbox it ran under.
    ~InstallerWindowTest() override
    {
        if (app != nullptr)
            app->shutdown();
    }

    // Sets the administrator variable before the application object is made and initialised with
    // an empty command line. A second call replaces both the variable and the application.
    RecordingInstaller& start (bool isAdmin)
    {
        admin = std::make_unique<ScopedEnvironmentVariable> ("QUORVANE_WINDOWS_ADMIN", isAdmin ? "1" : "0");
        app = std::make_unique<RecordingInstaller>();
        app->initialise ({});
        return *app;
    }

    // The window's content component must be the page host; pages are reached through it.
    UI& content()
    {
        auto* window = app->getMainWindow();
        EXPECT_NE (window, nullptr);
        auto* ui = dynamic_cast<UI*> (window->getContentComponent());
        EXPECT_NE (ui, nullptr) << "the page host is the window's content";
        return *ui;
    }

    // Null when no page is shown or the current page has another type.
    template <typename PageType>
    PageType* pageAs()
    {
        return dynamic_cast<PageType*> (content().getCurrentPage());
    }

    /** The window's own image, in the content area's coordinates (the page's pixels). Fails
        when the window is not on the screen. */
    juce::Image snapshot()
    {
        auto* window = app->getMainWindow();
        EXPECT_TRUE (window != nullptr && window->isShowing() && window->isOnDesktop()) << "the window shows";

        if (window == nullptr || !window->isShowing())
            return {};

        const auto area = window->getLocalArea (&content(), content().getLocalBounds());
        return window->createComponentSnapshot (window->getLocalBounds()).getClippedImage (area);
    }

    // The area is clipped to the image first, so parts outside it count nothing.
    static int count (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
    {
        int found = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                found += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

        return found;
    }

    ScopedSandbox sandbox;
    std::unique_ptr<ScopedEnvironmentVariable> admin;
    std::unique_ptr<RecordingInstaller> app;
};
} // namespace

TEST_F (InstallerWindowTest, AsAdministratorInstallLeadsThroughTheInstallPageToTheResultAndClose)
{
    auto& installer = start (true);
    auto* welcome = pageAs<Installer::WelcomePage>();
    ASSERT_NE (welcome, nullptr);
    // The content sits below a 30-pixel title bar and fills 495 x 630.
    EXPECT_EQ (content().getBounds(), juce::Rectangle<int> (0, 30, 495, 630)) << "the pages get the whole area below the title bar";
    // Taken in the page's coordinates, which are also the snapshot's.
    const auto installArea = welcome->getInstallButton().getBounds();

    auto image = snapshot();
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (count (image, { 55, 50, 385, 37 }, white), 150) << "the application name";
    EXPECT_GT (count (image, { 55, 20, 150, 20 }, white), 40) << "Welcome to the";
    EXPECT_GT (count (image, { 30, 205, 15, 10 }, dashGrey, 20), 5) << "the required row's dash";
    EXPECT_GT (count (image, { 55, 200, 385, 20 }, white), 60) << "the row's label";
    EXPECT_GT (count (image, { 55, 225, 300, 20 }, juce::Colour (0xFFB4B5B5), 40), 30) << "its folder below it";
    EXPECT_FALSE (welcome->getInstallButton().isEnabled());
    // The button's left two-pixel strip carries its colour, so zero blue there means INSTALL is
    // still faded.
    EXPECT_EQ (count (image, installArea.withWidth (2), markBlue, 20), 0) << "INSTALL is faded until the agreement";

    welcome->getAgreeButton().triggerClick();
    // The click enables INSTALL only after the message loop has run, so the test waits for it.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return welcome->getInstallButton().isEnabled(); }));
    image = snapshot();
    EXPECT_GT (count (image, { 30, 515, 10, 10 }, markBlue, 20), 20) << "I agree is ticked";
    EXPECT_GT (count (image, installArea.withWidth (2), markBlue, 20), 50) << "INSTALL at full strength";
    EXPECT_EQ (count (image, installArea.withWidth (80), shieldBlue, 20), 0) << "no shield with administrator rights";

    welcome->getInstallButton().triggerClick();
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return pageAs<Installer::InstallPage>() != nullptr; }));
    ASSERT_NE (installer.getInstallation(), nullptr);

    auto* install = pageAs<Installer::InstallPage>();
    // Compares only the first lines the log shows against the shipped start, waiting up to 20
    // seconds for that many lines to arrive.
    const juce::StringArray logStart (installerpagestest::shippedInstallLogStart, (int) std::size (installerpagestest::shippedInstallLogStart));
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return install->getLogText().getLines().size() >= logStart.size(); },
                                                    20000));
    juce::StringArray firstLines (install->getLogText().getLines());
    firstLines.removeRange (logStart.size(), firstLines.size());
    EXPECT_EQ (firstLines.joinIntoString ("\n"), logStart.joinIntoString ("\n")) << "the README's picture shows these lines";

    // Two crops of the 91 x 91 spinner area taken 200 ms apart must differ in more than 50 pixels.
    const juce::Rectangle<int> spinnerArea (202, 175, 91, 91);
    const auto first = snapshot().getClippedImage (spinnerArea).createCopy();
    quorvanetest::runMessageLoopFor (200);
    const auto second = snapshot().getClippedImage (spinnerArea).createCopy();
    int changed = 0;
    for (int y = 0; y < 91; ++y)
        for (int x = 0; x < 91; ++x)
            changed += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 50) << "the spinner turns";
    // A loose tolerance of 120 against pure white accepts the log's anti-aliased text.
    EXPECT_GT (count (snapshot(), { 55, 280, 385, 40 }, juce::Colour (0xFFFFFFFF), 120), 20) << "the log's first line";

    // The installation may take up to 60 seconds. On failure the message prints the errors the
    // worker left in the runtime tree.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return pageAs<Installer::ResultPage>() != nullptr; },
                                                    60000));
    auto* result = pageAs<Installer::ResultPage>();
    EXPECT_TRUE (result->hasSucceeded()) << installer.getRuntimeTree()["InstallationErrors"].toString();
    image = snapshot();
    EXPECT_GT (count (image, { 200, 203, 95, 95 }, markBlue, 20), 200) << "the tick";
    EXPECT_GT (count (image, { 55, 165, 385, 21 }, white), 40) << "Done!";
    EXPECT_EQ (count (image, { 124, 555, 246, 51 }, shieldBlue, 10), 0) << "Close has no shield";
    // The installed program must exist inside the sandbox's drive.
    EXPECT_TRUE (sandbox.getDrive().getChildFile ("Program Files/Quorvane/Quorvane Hub/Quorvane Hub.exe").existsAsFile());

    result->getCloseButton().triggerClick();
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return installer.quitRequests == 1; }));
}

TEST_F (InstallerWindowTest, WithoutAdministratorRightsInstallAsksForTheRelaunch)
{
    auto& installer = start (false);
    auto* welcome = pageAs<Installer::WelcomePage>();
    ASSERT_NE (welcome, nullptr);

    welcome->getAgreeButton().triggerClick();
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return welcome->getInstallButton().isEnabled(); }));

    const auto image = snapshot();
    ASSERT_TRUE (image.isValid());
    // Without administrator rights the install button shows the shield in its first 80 pixels.
    EXPECT_GT (count (image, welcome->getInstallButton().getBounds().withWidth (80), shieldBlue, 20), 40) << "the shield shows without administrator rights";
    welcome->getInstallButton().triggerClick();
    // Clicking asks the shell for a relaunch. The test waits for the single recorded request,
    // whose verb must be runas and whose parameters must be empty.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return !getShellExecuteRequests().isEmpty(); }));

    const auto requests = getShellExecuteRequests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].verb, "runas");
    EXPECT_TRUE (requests[0].parameters.isEmpty());
    EXPECT_EQ (installer.getInstallation(), nullptr);
    EXPECT_EQ (pageAs<Installer::WelcomePage>(), welcome) << "the refused relaunch leaves the welcome page";
    EXPECT_TRUE (installer.getPersistentTree().getChildWithName ("Manifest").isValid()) << "the choices were handed over";
}

TEST_F (InstallerWindowTest, ResultPageListsTheNewestSixteenErrors)
{
    auto& installer = start (true);
    juce::StringArray errors;
    for (int i = 1; i <= 20; ++i)
        errors.add ("Error installing object number " + juce::String (i));

    // Plays the worker's part directly: it writes 20 errors, names the result page and flips,
    // without running an installation.
    RuntimeProperties worker;
    worker.init (installer.getRuntimeTree(), false);
    worker.setInstallationErrors (errors);
    AppProperties pages;
    pages.init (installer.getPersistentTree(), false);
    pages.setNextPageToShow (AppProperties::result);
    worker.toggleChangePage();

    auto* result = pageAs<Installer::ResultPage>();
    ASSERT_NE (result, nullptr);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return result->getErrorList()->getLines().size() == 16; }));
    EXPECT_EQ (result->getErrorList()->getLines()[0], "Error installing object number 5");

    const auto image = snapshot();
    EXPECT_GT (count (image, { 200, 203, 95, 95 }, juce::Colour (0xFFFB473D), 20), 200) << "the error sign";
    EXPECT_EQ (count (image, { 55, 165, 385, 21 }, white), 0) << "no Done!";

    // Sixteen rows of text from y 280, none below them.
    for (int row = 0; row < 16; ++row)
    {
        int ink = 0;
        // Each 20-pixel row from y 280 is scanned from 6 to 18 pixels below its top, between x 62
        // and 299, for bright text pixels.
        for (int y = 280 + row * 20 + 6; y < 280 + row * 20 + 19; ++y)
            for (int x = 62; x < 300; ++x)
                ink += image.getPixelAt (x, y).getBrightness() > 0.45f ? 1 : 0;
        EXPECT_GT (ink, 10) << "row " << row;
    }
}
