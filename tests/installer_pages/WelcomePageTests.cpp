#include "PagesTestSupport.h"

#include "installer/pages/FolderChooserTestHooks.h"
#include "installer/pages/InstallerAssets.h"
#include "installer/pages/InstallerFonts.h"
#include "installer/pages/WelcomePage.h"
#include "installer/pages/WelcomePageLayout.h"

#include "DocumentOpenerTestHooks.h"
#include "ForkedStep.h"

using Installer::WelcomePage;
namespace Layout = Installer::WelcomePageLayout;

namespace
{
// An optional object that is ticked by default and allows a user path, so its row gets a visible
// path button; its default folder is the one the chooser must always start from.
const juce::String optionalWithPath = "<Object objectName=\"Extras\" objectPath=\"extras.exe\" visible=\"1\" allowUserPath=\"1\" "
                                      "installationOptional=\"1\" defaultSelection=\"1\" defaultInstallPath=\"C:/Program Files/Test/Extras\"/>";
// A required object without a user path: its checkbox is disabled and its path button hidden.
const juce::String requiredRow = "<Object objectName=\"Core\" objectPath=\"core.exe\" visible=\"1\" allowUserPath=\"0\" "
                                 "installationOptional=\"0\" defaultSelection=\"1\" defaultInstallPath=\"C:/Program Files/Test\"/>";

class WelcomePageTest : public pagestest::PagesTest
{
protected:
    // Every bounds check in these tests assumes this 495-pixel width; without setSize the children
    // would not be laid out.
    std::unique_ptr<WelcomePage> makePage (const juce::String& manifest = pagestest::shippedManifestText())
    {
        auto page = std::make_unique<WelcomePage> (makeSession (manifest));
        page->setSize (495, 630);
        return page;
    }

    // The copy INSTALL builds from the page's choices; ManifestProperties can read it back as a
    // manifest.
    juce::ValueTree editedManifest() const { return persistentTree.getChildWithName ("Manifest"); }
};
} // namespace

// Rows start at y 200 and are one step apart. The step shrinks as rows and the OpenGL row are
// added, and falls back to 90 for zero or one row and for six or more. Traced: row 2 of 3 with
// OpenGL steps 60, so y is 200 + 2 * 60 = 320; row 6 of 7 without OpenGL steps 90, so y is 200 + 6
// * 90 = 740, below the 630-pixel page.
TEST (WelcomePageLayout, RowStepTable)
{
    struct Case
    {
        int rows;
        int withoutOpenGL, withOpenGL;
    };

    const Case cases[] = { { 0, 90, 90 }, { 1, 90, 90 }, { 2, 90, 71 }, { 3, 71, 60 }, { 4, 60, 49 }, { 5, 49, 49 }, { 6, 90, 90 }, { 12, 90, 90 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Layout::getRowStep (c.rows, false), c.withoutOpenGL) << c.rows << " rows";
        EXPECT_EQ (Layout::getRowStep (c.rows, true), c.withOpenGL) << c.rows << " rows with OpenGL";
    }

    EXPECT_EQ (Layout::getRowArea (2, 495, 3, true), juce::Rectangle<int> (25, 320, 445, 20));
    EXPECT_EQ (Layout::getRowArea (6, 495, 7, false).getY(), 740) << "seven rows run below the page";

    // With a path button, the last 50 pixels of the row go to the button: 445 - 50 = 395 for the
    // checkbox, button at 25 + 395 = 420.
    const auto row = Layout::splitRow ({ 25, 200, 445, 20 }, true);
    EXPECT_EQ (row.checkbox, juce::Rectangle<int> (25, 200, 395, 20));
    EXPECT_EQ (row.pathButton, juce::Rectangle<int> (420, 200, 50, 20));
    EXPECT_TRUE (Layout::splitRow ({ 25, 200, 445, 20 }, false).pathButton.isEmpty());
    // A row narrower than the button leaves the checkbox a width of 0, not a negative one.
    EXPECT_EQ (Layout::splitRow ({ 25, 200, 30, 20 }, true).checkbox.getWidth(), 0);

    // The button's x is half the page width minus half its own 246, each halved with integer
    // division: 495 / 2 - 123 = 124, and 101 / 2 - 123 = 50 - 123 = -73.
    EXPECT_EQ (Layout::getInstallButtonArea (495), juce::Rectangle<int> (124, 555, 246, 51));
    EXPECT_EQ (Layout::getInstallButtonArea (101).getX(), -73) << "half the width rounds towards zero";
    EXPECT_EQ (Layout::getDisclaimerArea (495), juce::Rectangle<int> (55, 465, 385, 40));
    EXPECT_EQ (Layout::getAgreeArea (495), juce::Rectangle<int> (25, 510, 445, 20));
    // The path text sits 30 pixels right of and 25 below its row, at the row's size.
    EXPECT_EQ (Layout::getPathTextArea ({ 25, 200, 445, 20 }), juce::Rectangle<int> (55, 225, 445, 20));
}

TEST_F (WelcomePageTest, ShippedManifestShowsOneRequiredRowAndGatesInstallOnTheAgreement)
{
    auto page = makePage();

    // The shipped manifest shows only its required object, so the row is disabled, its path button
    // hidden, and no OpenGL button exists.
    ASSERT_EQ (page->getNumObjectRows(), 1);
    auto* row = page->getObjectCheckbox (0);
    EXPECT_EQ (row->getLabel(), "Quorvane Hub | Driver | Tools (Required)");
    EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (25, 200, 445, 20));
    EXPECT_FALSE (row->isEnabled()) << "a required object cannot be unticked";
    EXPECT_FALSE (page->getPathButton (0)->isVisible());
    EXPECT_EQ (page->getInstallPaths(), juce::StringArray ("C:/Program Files/Quorvane/Quorvane Hub"));
    EXPECT_EQ (page->getOpenGLButton(), nullptr);
    EXPECT_EQ (page->getAgreeButton().getBounds(), juce::Rectangle<int> (25, 510, 445, 20));
    EXPECT_EQ (page->getInstallButton().getBounds(), juce::Rectangle<int> (124, 555, 246, 51));
    // INSTALL starts disabled until the agreement is ticked.
    EXPECT_FALSE (page->getInstallButton().isEnabled());

    // triggerClick is delivered asynchronously, so the message loop runs before the state is read.
    row->triggerClick();
    quorvanetest::runMessageLoopFor (50);
    EXPECT_TRUE (row->getToggleState()) << "a required row ignores clicks";

    auto& agree = page->getAgreeButton();
    agree.setToggleState (true, juce::sendNotificationSync);
    agree.onClick();
    EXPECT_TRUE (page->getInstallButton().isEnabled());
    agree.setToggleState (false, juce::sendNotificationSync);
    agree.onClick();
    EXPECT_FALSE (page->getInstallButton().isEnabled()) << "unticking disables INSTALL again";

    // Each text is checked with its typeface and height; the OpenGL text must be absent because
    // this manifest has no OpenGL option.
    const auto runs = pagestest::recordGlyphs (*page);
    const auto& light = InstallerFonts::installerLightFont();
    EXPECT_TRUE (pagestest::drewText (runs, "Welcome to the", light, 20.0f));
    EXPECT_TRUE (pagestest::drewText (runs, "Quorvane Hub", InstallerFonts::installerBoldFont(), 37.0f));
    EXPECT_TRUE (pagestest::drewText (runs, "Installer v1.1.2", light, 20.0f));
    EXPECT_TRUE (pagestest::drewText (runs, "Quorvane Hub | Driver", InstallerFonts::checkmarkFont(), 19.0f));
    EXPECT_TRUE (pagestest::drewText (runs, "C:/Program Files/Quorvane/Quorvane Hub", light, 15.0f));
    EXPECT_TRUE (pagestest::drewText (runs, "I agree", InstallerFonts::checkmarkFont(), 19.0f));
    EXPECT_TRUE (pagestest::drewText (runs, "You must agree", light, 15.0f));
    EXPECT_TRUE (pagestest::drewText (runs, "INSTALL", InstallerFonts::installerBoldFont(), 18.0f));
    EXPECT_FALSE (pagestest::drewText (runs, "OpenGL", light, 15.0f));
    EXPECT_EQ (pagestest::typefacesUsed (runs).size(), 3) << "Bold, Light and Medium draw every text of the page";
}

TEST_F (WelcomePageTest, AgreeHasItsPlaceWithoutAnyVisibleObject)
{
    // With no visible object there are no rows, yet the agreement stays at y 510, the same place
    // as with a row.
    auto page = makePage (pagestest::manifestWith ("<Object objectName=\"Hidden\" objectPath=\"h.exe\" visible=\"0\"/>"));
    EXPECT_EQ (page->getNumObjectRows(), 0);
    EXPECT_EQ (page->getAgreeButton().getBounds(), juce::Rectangle<int> (25, 510, 445, 20));
}

TEST_F (WelcomePageTest, ShieldOnlyWithoutAdministratorRights)
{
    {
        auto page = makePage();
        // With the fixture's default rights the INSTALL button starts with the shield icon.
        EXPECT_TRUE (page->getInstallButton().hasIcon());

        // A separate writer over the same runtime tree: the shield goes as soon as the tree
        // reports rights, without rebuilding the page.
        RuntimeProperties writer;
        writer.init (runtimeTree, false);
        writer.setAdminPermissions (true);
        EXPECT_FALSE (page->getInstallButton().hasIcon()) << "removed when the rights are reported";
    }

    auto page = makePage();
    EXPECT_FALSE (page->getInstallButton().hasIcon()) << "absent when the rights are known at start";
}

TEST_F (WelcomePageTest, ChoicesReachTheManifestCopyOnInstall)
{
    // Row 1 of two rows without OpenGL steps 90, so it sits at y 200 + 90 = 290 and is split for
    // its path button.
    auto page = makePage (pagestest::manifestWith (requiredRow + optionalWithPath));
    ASSERT_EQ (page->getNumObjectRows(), 2);
    EXPECT_EQ (page->getObjectCheckbox (1)->getBounds(), juce::Rectangle<int> (25, 290, 395, 20));
    EXPECT_EQ (page->getPathButton (1)->getBounds(), juce::Rectangle<int> (420, 290, 50, 20));
    EXPECT_TRUE (page->getPathButton (1)->isVisible());

    auto chosen = sandbox.getDrive().getChildFile ("Audio Tools");
    ASSERT_TRUE (chosen.createDirectory());
    juce::Array<juce::File> initialFolders;
    juce::File answer = chosen;
    Installer::TestHooks::ScopedFolderChooserStandIn standIn ([&] (const juce::String& title, const juce::File& initial)
                                                              {
                                                                  EXPECT_EQ (title, "Select destination directory");
                                                                  initialFolders.add (initial);
                                                                  return answer; });

    struct Case
    {
        const char* what;
        juce::File answer;
        juce::String expectedPath;
    };

    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The cases run in order, so each later case checks that the first choice, stored in its
    // Windows form, survives a cancel, a missing folder and a folder outside the sandbox's drive.
    const Case cases[] = {
        { "a chosen folder, in Windows form", chosen, "C:\\Audio Tools" },
        { "a cancel changes nothing", juce::File(), "C:\\Audio Tools" },
        { "a missing folder changes nothing", sandbox.getDrive().getChildFile ("missing"), "C:\\Audio Tools" },
        { "a folder outside the drives changes nothing", outside, "C:\\Audio Tools" },
    };

    for (const auto& c : cases)
    {
        answer = c.answer;
        page->getPathButton (1)->onClick();
        quorvanetest::runMessageLoopFor (30);
        EXPECT_EQ (page->getInstallPaths()[1], c.expectedPath) << c.what;
    }

    // Four clicks, four requests; each started from the manifest's default folder, not from the
    // folder chosen before.
    ASSERT_EQ (initialFolders.size(), 4);
    for (const auto& initial : initialFolders)
        EXPECT_EQ (initial, sandbox.getDrive().getChildFile ("Program Files/Test/Extras")) << "always the manifest's own folder";

    page->getInstallButton().onClick();
    // Bound to the live persistent tree, so later INSTALL clicks are seen without calling init
    // again.
    ManifestProperties edited (ManifestProperties::ManifestSource::none);
    edited.init (editedManifest(), false);
    ASSERT_EQ (edited.getObjects().size(), 2);
    EXPECT_EQ (edited.getObjects()[1].defaultInstallPath, "C:\\Audio Tools");
    EXPECT_EQ (edited.getAppName(), "Test Product");

    // Only the toggle state changes; INSTALL reads the checkbox state when it is clicked.
    page->getObjectCheckbox (1)->setToggleState (false, juce::dontSendNotification);
    page->getInstallButton().onClick();
    ASSERT_EQ (edited.getObjects().size(), 1) << "an unticked optional object is left out";
    EXPECT_EQ (edited.getObjects()[0].objectPath, "core.exe");

    page->getObjectCheckbox (1)->setToggleState (true, juce::dontSendNotification);
    page->getInstallButton().onClick();
    EXPECT_EQ (edited.getObjects().size(), 2) << "ticked again, it is back: the copy is rebuilt on each INSTALL";
}

TEST_F (WelcomePageTest, InstallNamesTheInstallPageAndFlipsThePageOnlyWithRights)
{
    // Both rights are run through the same trees, so pageFlag is read again before each click.
    for (const bool isAdmin : { false, true })
    {
        RuntimeProperties runtime;
        runtime.init (runtimeTree, false);
        runtime.setAdminPermissions (isAdmin);
        const auto pageFlag = (bool) runtimeTree["ChangePage"];

        AppProperties app;
        app.init (persistentTree, false);
        app.setNextPageToShow (AppProperties::welcome);

        auto page = makePage();
        page->getInstallButton().onClick();
        EXPECT_EQ (app.getNextPageToShow(), AppProperties::install);
        // INSTALL always names the install page as next, but toggles ChangePage only with
        // administrator rights.
        EXPECT_EQ ((bool) runtimeTree["ChangePage"], isAdmin ? !pageFlag : pageFlag) << "administrator " << isAdmin;
        EXPECT_TRUE (editedManifest().isValid());
    }
}

TEST_F (WelcomePageTest, OpenGLOptionReadsAndWritesTheInstalledApplicationsFlag)
{
    // The flag file lies under the user's roaming application data, in folders named after the
    // manifest's company and product.
    const auto flagFile = WindowsPlatform::toHostPath (WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData))
                              .getChildFile ("Test Company/Test Product/gl");
    // Option shown with a default of true; with no flag file yet, the page creates one holding
    // that default.
    const auto manifest = pagestest::manifestWith (requiredRow, "true", "true");

    {
        auto page = makePage (manifest);
        ASSERT_NE (page->getOpenGLButton(), nullptr);
        // The OpenGL button sits one 90-pixel step after the single row, at y 290.
        EXPECT_EQ (page->getOpenGLButton()->getBounds(), juce::Rectangle<int> (25, 290, 445, 20));
        EXPECT_TRUE (page->getOpenGLButton()->getToggleState());
        EXPECT_EQ (flagFile.loadFileAsString(), "1") << "a missing flag file is created with the default";

        const auto runs = pagestest::recordGlyphs (*page);
        EXPECT_TRUE (pagestest::drewText (runs, "Reaper, Cubase, Nuendo and Studio One.", InstallerFonts::installerLightFont(), 15.0f));

        // Unticking and running onClick writes "0" at once.
        page->getOpenGLButton()->setToggleState (false, juce::dontSendNotification);
        page->getOpenGLButton()->onClick();
        EXPECT_EQ (flagFile.loadFileAsString(), "0");
    }

    struct Case
    {
        const char* content;
        bool ticked;
    };

    // The manifest default is false here, so a ticked box can only come from the file: "1" and "7"
    // tick, "0" and non-numeric text do not.
    for (const auto& c : { Case{ "1", true }, Case{ "0", false }, Case{ "garbage", false }, Case{ "7", true } })
    {
        ASSERT_TRUE (flagFile.replaceWithText (c.content));
        auto page = makePage (pagestest::manifestWith (requiredRow, "true", "false"));
        EXPECT_EQ (page->getOpenGLButton()->getToggleState(), c.ticked) << c.content;
    }
}

TEST_F (WelcomePageTest, AFlagThatCannotBeWrittenLeavesTheOldOne)
{
    const auto flagFile = sandbox.getDrive().getChildFile ("flag/gl");
    ASSERT_TRUE (flagFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (flagFile.replaceWithText ("1"));

    // A full disk: not even one byte can be written.
    const auto report = quorvanetest::runForkedStep ([&]
                                                     {
        quorvanetest::limitFileSizeInChild (0);
        WelcomePage::writeOpenGLFlagFile (flagFile, false);
        return std::string ("done"); });

    EXPECT_EQ (report, "done");
    EXPECT_EQ (flagFile.loadFileAsString(), "1") << "an empty flag would turn OpenGL off for good";
    // The flag's folder still holds only the flag itself, so no file written beside it remains
    // after the failed write.
    EXPECT_EQ (flagFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no copy left";
}

TEST_F (WelcomePageTest, OpenGLOptionNeitherReadsNorWritesAFlagBehindALink)
{
    const auto roaming = WindowsPlatform::toHostPath (WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData));
    // A folder beside the sandbox root, reached only through the link made below from the roaming
    // "Test Company" folder.
    const auto outside = sandbox.getRoot().getSiblingFile (sandbox.getRoot().getFileName() + "-outside");
    const auto outsideFlag = outside.getChildFile ("Test Product/gl");
    ASSERT_TRUE (outsideFlag.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (outsideFlag.replaceWithText ("1"));
    ASSERT_TRUE (outside.createSymbolicLink (roaming.getChildFile ("Test Company"), false));

    {
        auto page = makePage (pagestest::manifestWith (requiredRow, "true", "false"));
        ASSERT_NE (page->getOpenGLButton(), nullptr);
        // The flag behind the link holds "1"; the box shows the manifest's false default instead.
        EXPECT_FALSE (page->getOpenGLButton()->getToggleState()) << "the default, not the flag behind the link";

        // Would write "0" to the outside flag if the page followed the link.
        page->getOpenGLButton()->setToggleState (false, juce::dontSendNotification);
        page->getOpenGLButton()->onClick();
    }

    EXPECT_EQ (outsideFlag.loadFileAsString(), "1") << "the flag behind the link is left as it was";
    // The outside tree still holds exactly its product folder and flag file.
    EXPECT_EQ (outside.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 2);
    // The folder lies outside the sandbox root, so the test removes it itself.
    outside.deleteRecursively();
}

TEST_F (WelcomePageTest, LicenceIsWrittenInFullAndClosedBeforeItIsOpened)
{
    DocumentOpener::TestHooks::ScopedRecorder recorder;
    auto page = makePage();
    const auto session = makeSession();
    const auto target = session.stateFile.getSiblingFile ("EULA.pdf");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    // A stale, longer file at the target: writing the licence over it in place would leave its
    // tail behind.
    ASSERT_TRUE (target.replaceWithText ("an older, longer licence text that must go entirely"));

    page->getDisclaimer()->onClick();

    const auto licence = InstallerAssets::getResource (InstallerAssets::licence);
    ASSERT_GT (licence.getSize(), 100u);
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, licence);

    const auto requests = recorder.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].document, target);
    // The recorder keeps the file size at the moment of opening, so the file was complete before
    // the opener got it.
    EXPECT_EQ (requests[0].sizeWhenOpened, (juce::int64) licence.getSize());
}
