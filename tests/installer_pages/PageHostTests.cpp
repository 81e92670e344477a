/*
 * Tests the page host on its own, without a window. A fixture writes the persistent tree's page
 * number and flips the runtime tree's change-page flag, and the tests check which page the host
 * shows after each flip. They also cover the fixed header layout, the background offset under the
 * title bar, numbers that name no page, a flip after the host is gone, and a page swap triggered
 * from inside the install click.
 */
#include "PagesTestSupport.h"

#include "installer/pages/InstallPage.h"
#include "installer/pages/InstallerAssets.h"
#include "installer/pages/UI.h"
#include "installer/pages/WelcomePage.h"

namespace
{
class PageHostTest : public pagestest::PagesTest
{
protected:
    void namePage (int page)
    {
        // Writes the page number straight into the tree, bypassing AppProperties, so raw numbers
        // such as 7 can be stored.
        persistentTree.setProperty ("NextPageToShow", page, nullptr);
    }

    void flipPage()
    {
        // A separate writer on the same runtime tree; toggling its change-page flag is what the
        // host reacts to.
        RuntimeProperties writer;
        writer.init (runtimeTree, false);
        writer.toggleChangePage();
    }
};
} // namespace

TEST (Page, HeaderLayoutKeepsTheIconInPlace)
{
    for (const int width : { 495, 300, 800 })
    {
        // The icon stays at (424, 0, 46, 46) for every width, while title and subtitle are inset
        // 55 on each side: width - 110, for example 385 at 495.
        const auto header = Page::getHeaderLayout (width);
        EXPECT_EQ (header.iconArea, juce::Rectangle<float> (424.0f, 0.0f, 46.0f, 46.0f)) << width;
        EXPECT_EQ (header.titleArea, juce::Rectangle<float> (55.0f, 50.0f, (float) width - 110.0f, 37.0f)) << width;
        EXPECT_EQ (header.subtitleArea, juce::Rectangle<float> (55.0f, 100.0f, (float) width - 110.0f, 20.0f)) << width;
    }
}

TEST_F (PageHostTest, ContentAreaAndBackground)
{
    UI ui (makeSession(), 30);
    EXPECT_EQ (ui.getWidth(), 495);
    EXPECT_EQ (ui.getHeight(), 630);
    ASSERT_NE (ui.getCurrentPage(), nullptr);
    EXPECT_EQ (ui.getCurrentPage()->getBounds(), ui.getLocalBounds());

    // The picture's top 30 rows belong to the title bar: the page shows the rest.
    const auto background = InstallerAssets::getImage (InstallerAssets::backgroundGradient);
    const auto image = pagestest::render (ui);
    // The background picture is drawn shifted up 30 rows, so page row y shows picture row y + 30.
    for (const auto& p : { juce::Point<int> (5, 0), juce::Point<int> (480, 400), juce::Point<int> (10, 629) })
        EXPECT_TRUE (pagestest::near (image.getPixelAt (p.x, p.y), background.getPixelAt (p.x, p.y + 30), 2)) << p.toString();
}

TEST_F (PageHostTest, ShowsThePageNamedAtEachFlip)
{
    UI ui (makeSession(), 30);
    auto* welcome = ui.getCurrentPage();
    ASSERT_NE (dynamic_cast<Installer::WelcomePage*> (welcome), nullptr);

    // Two flips with no new page number keep the same welcome page object.
    flipPage();
    flipPage();
    EXPECT_EQ (ui.getCurrentPage(), welcome) << "the same page type is not rebuilt";

    namePage (AppProperties::install);
    flipPage();
    // Without rights a request for the install page shows a newly built welcome page instead.
    EXPECT_NE (dynamic_cast<Installer::WelcomePage*> (ui.getCurrentPage()), nullptr) << "no install page without rights";
    EXPECT_NE (ui.getCurrentPage(), welcome) << "a fresh welcome page stands in";

    setAdmin (true);
    flipPage();
    EXPECT_NE (dynamic_cast<Installer::InstallPage*> (ui.getCurrentPage()), nullptr);
    EXPECT_EQ (ui.getCurrentPage()->getBounds(), ui.getLocalBounds());

    auto* install = ui.getCurrentPage();
    // A direct request for an unknown page type is ignored.
    ui.showPage ((AppProperties::PageType) 7);
    EXPECT_EQ (ui.getCurrentPage(), install) << "an unknown page leaves the page shown";

    // The same number stored in the tree and then flipped is read as the welcome page.
    namePage (7);
    flipPage();
    EXPECT_EQ (ui.getCurrentPage()->getPageType(), AppProperties::welcome) << "the tree reads a number that names no page as the first page";

    namePage (AppProperties::result);
    flipPage();
    EXPECT_EQ (ui.getCurrentPage()->getPageType(), AppProperties::result);
}

TEST_F (PageHostTest, UnknownPageAtStartAndFlipsAfterTheEnd)
{
    namePage (7);
    {
        UI ui (makeSession(), 30);
        ASSERT_NE (ui.getCurrentPage(), nullptr);
        EXPECT_EQ (ui.getCurrentPage()->getPageType(), AppProperties::welcome);
    }

    // The flip comes after the first UI is destroyed, so nothing may react to it.
    flipPage(); // the UI is gone: nothing may happen
    namePage (AppProperties::install);
    setAdmin (true);
    UI ui (makeSession(), 30);
    EXPECT_NE (dynamic_cast<Installer::InstallPage*> (ui.getCurrentPage()), nullptr) << "with rights the install page shows at start";
}

TEST_F (PageHostTest, InstallWithRightsSurvivesThePageBeingReplacedInsideTheClick)
{
    setAdmin (true);
    RuntimeProperties runtime;
    runtime.init (runtimeTree, false);
    runtime.setAdminPermissions (true);

    // What the application object does: on the install page it starts and flips the page at
    // once, inside the write of NextPageToShow.
    AppProperties application;
    application.init (persistentTree, false);
    // The install page request flips the page again while the page number is still being written,
    // so the welcome page is replaced during its own click handler.
    application.onNextPageToShow = [&] (AppProperties::PageType page)
    {
        if (page == AppProperties::install)
            runtime.toggleChangePage();
    };
    application.listenForChanges();

    UI ui (makeSession(), 30);
    auto* welcome = dynamic_cast<Installer::WelcomePage*> (ui.getCurrentPage());
    ASSERT_NE (welcome, nullptr);
    // Ticks the agreement without a notification and then runs its handler by hand, so INSTALL
    // becomes enabled.
    welcome->getAgreeButton().setToggleState (true, juce::dontSendNotification);
    welcome->getAgreeButton().onClick();

    welcome->getInstallButton().triggerClick();
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return dynamic_cast<Installer::InstallPage*> (ui.getCurrentPage()) != nullptr; }));
    // The extra 50 ms lets any queued page change run, to show the install page stays.
    quorvanetest::runMessageLoopFor (50);
    EXPECT_NE (dynamic_cast<Installer::InstallPage*> (ui.getCurrentPage()), nullptr);
}
