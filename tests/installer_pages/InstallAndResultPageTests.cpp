/*
 * Tests the install and result pages against a runtime tree shared through the PagesTest fixture.
 * InstallPage follows LastLogMessage as a worker writes it and turns a spinner from its first
 * layout. ResultPage reads InstallationErrors once, when it is built, and shows either a done
 * message with a tick or the newest error lines, with a Close button that asks the application to
 * quit.
 */
#include "PagesTestSupport.h"

#include "installer/pages/InstallPage.h"
#include "installer/pages/InstallerFonts.h"
#include "installer/pages/ResultPage.h"

using Installer::InstallPage;
using Installer::ResultPage;

namespace
{
class InstallPageTest : public pagestest::PagesTest
{
protected:
    // Attached with false, so it writes into the fixture's tree that the pages read, without
    // resetting that tree.
    RuntimeProperties worker; // writes as the installation worker does

    InstallPageTest() { worker.init (runtimeTree, false); }

    std::unique_ptr<InstallPage> makePage (const juce::String& company = "Quorvane")
    {
        auto session = makeSession();
        session.companyName = company;
        auto page = std::make_unique<InstallPage> (session);
        // Setting the size lays the page out, which the bounds checks rely on.
        page->setSize (495, 630);
        return page;
    }
};

using ResultPageTest = InstallPageTest;
} // namespace

TEST_F (InstallPageTest, FollowsTheLogLineByLine)
{
    worker.setLastLogMessage ("Installing Quorvane Hub v1.1.2");
    auto page = makePage();
    EXPECT_EQ (page->getLogText().getLines(), juce::StringArray ("Installing Quorvane Hub v1.1.2")) << "a line set before is the first";
    // The log box is 385 wide with 55 on each side: 55 + 385 + 55 = 495.
    EXPECT_EQ (page->getLogText().getBounds(), juce::Rectangle<int> (55, 280, 385, 329));

    worker.setLastLogMessage ("Adding Quorvane Hub.exe to Start Menu...");
    worker.setLastLogMessage ("Adding Quorvane Hub.exe to Start Menu...");
    // Each write passes through an empty value before the line, so the two writes add two lines
    // and no empty ones: three in all.
    EXPECT_EQ (page->getLogText().getLines().size(), 3) << "a repeated line is shown twice, the empty steps not at all";

    const auto runs = pagestest::recordGlyphs (*page);
    EXPECT_TRUE (pagestest::drewText (runs, "Adding Quorvane Hub.exe", InstallerFonts::logTextFont(), 14.0f));
    EXPECT_TRUE (pagestest::drewText (runs, "Installer v1.1.2", InstallerFonts::installerLightFont(), 20.0f));
}

TEST_F (InstallPageTest, SpinnerTurnsFromTheFirstLayoutWithoutLogoForOtherCompanies)
{
    struct Case
    {
        const char* company;
        bool logo;
    };

    // Only the third company spelling gets a logo, so letter case decides.
    for (const auto& c : { Case{ "Quorvane", false }, Case{ "zep sonic", false }, Case{ "Zep Sonic", true } })
    {
        auto page = makePage (c.company);
        const auto& spinner = page->getSpinner();
        EXPECT_EQ (spinner.hasLogo(), c.logo) << c.company;
        // (495 − 91) / 2 = 202 centres the spinner; at width 400, (400 − 91) / 2 = 154.5 comes out
        // as 155.
        EXPECT_EQ (spinner.getBounds(), juce::Rectangle<int> (202, 175, 91, 91));
        EXPECT_TRUE (spinner.isVisible());
        EXPECT_TRUE (spinner.isTurning());
        EXPECT_FALSE (spinner.isDimmingBackground());
        EXPECT_TRUE (spinner.getText().isEmpty());

        const auto before = spinner.getAngles();
        // Waits for the angles to move, which shows that the animation runs without any further
        // input.
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return spinner.getAngles() != before; }));

        page->setSize (400, 630);
        EXPECT_TRUE (spinner.isTurning()) << "laid out again, it keeps turning";
        EXPECT_EQ (spinner.getBounds(), juce::Rectangle<int> (155, 175, 91, 91));
    }
}

TEST_F (ResultPageTest, ErrorListOrDone)
{
    struct Case
    {
        const char* what;
        juce::String stored;
        bool succeeded;
        juce::StringArray lines;
    };

    juce::StringArray many;
    for (int i = 1; i <= 20; ++i)
        many.add ("Error installing object " + juce::String (i));

    // Twenty errors minus the oldest four leaves the 16 that fit.
    juce::StringArray newest16 (many);
    newest16.removeRange (0, 4);

    const Case cases[] = {
        { "no errors", "", true, {} },
        { "two errors", "first;second", false, { "first", "second" } },
        { "a trailing separator is an empty error", "only;", false, { "only", "" } },
        { "at most 16 lines, the newest", many.joinIntoString (";"), false, newest16 },
    };

    for (const auto& c : cases)
    {
        runtimeTree.setProperty ("InstallationErrors", c.stored, nullptr);
        ResultPage page (makeSession());
        page.setSize (495, 630);
        const auto runs = pagestest::recordGlyphs (page);

        EXPECT_EQ (page.hasSucceeded(), c.succeeded) << c.what;
        EXPECT_EQ (pagestest::drewText (runs, "Done!", InstallerFonts::installerBoldFont(), 21.0f), c.succeeded) << c.what;
        EXPECT_FALSE (page.getCloseButton().hasIcon()) << c.what;
        EXPECT_EQ (page.getCloseButton().getText(), "Close");
        EXPECT_TRUE (pagestest::drewText (runs, "Close", InstallerFonts::installerBoldFont(), 18.0f)) << c.what;

        if (c.succeeded)
        {
            EXPECT_EQ (page.getErrorList(), nullptr);
            // Counts the pixels within tolerance 10 of the tick colour in the icon area; more than
            // 200 means the icon was drawn.
            EXPECT_GT (pagestest::countPixels (pagestest::render (page), { 200, 203, 95, 95 }, juce::Colour (0xFF0B53F6), 10), 200) << "the tick";
            continue;
        }

        ASSERT_NE (page.getErrorList(), nullptr) << c.what;
        EXPECT_EQ (page.getErrorList()->getBounds(), juce::Rectangle<int> (55, 280, 385, 329));
        EXPECT_EQ (page.getErrorList()->getLines(), c.lines) << c.what;
        EXPECT_GT (pagestest::countPixels (pagestest::render (page), { 200, 203, 95, 95 }, juce::Colour (0xFFFB473D), 10), 200) << "the error sign";
    }

    const auto layout = ResultPage::getLayout (495);
    // (495 − 246) / 2 = 124.5 places the button at 124, and the icon sits at (495 − 95) / 2 = 200.
    EXPECT_EQ (layout.closeButton, juce::Rectangle<int> (124, 555, 246, 51));
    EXPECT_EQ (layout.doneArea, juce::Rectangle<float> (55.0f, 164.5f, 385.0f, 21.0f));
    EXPECT_EQ (layout.resultIconArea, juce::Rectangle<float> (200.0f, 202.5f, 95.0f, 95.0f));
}

TEST_F (ResultPageTest, ReadsTheErrorsOnceAndCloseAsksToQuit)
{
    ResultPage page (makeSession());
    runtimeTree.setProperty ("InstallationErrors", "late", nullptr);
    // Errors are read only when the page is built, so an error written afterwards still leaves it
    // reporting success.
    EXPECT_TRUE (page.hasSucceeded()) << "a later change is not read";

    page.getCloseButton().triggerClick();
    // The quit request arrives through the message loop, so the test pumps the loop until the
    // fixture's counter reaches one.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return quitRequests == 1; }));
}
