// The Windows build of the application base without a window: where it keeps its settings,
// the application uuid, and what happens when the shell reports no application-data folder.

#include "InstallerAppTestSupport.h"

using namespace installertest;
using WindowsPlatform::TestHooks::ScopedSandbox;

namespace
{
// Each test gets its own ScopedSandbox, built before the test body and torn down after it; the
// first test checks that the settings file it resolves lies beneath the sandbox root.
struct WindowsZepAppTest : public ::testing::Test
{
    ScopedSandbox sandbox;
};
} // namespace

TEST_F (WindowsZepAppTest, KeepsTheStateFileInTheRoamingFolderOfTheSandbox)
{
    // The persisted tree holds the welcome page (0), and the test expects it to be written at once
    // as a state file whose root type is AppProperties.
    juce::ValueTree persisted ("AppProperties");
    persisted.setProperty ("NextPageToShow", 0, nullptr);

    auto app = makeApp (Zepsonic::ZepApp::noMainWindow, persisted);

    const auto expected = roamingFolder().getChildFile ("Quorvane/Quorvane Hub Installer/AppProperties.properties");
    EXPECT_EQ (app->getSettingsFile(), expected);
    EXPECT_TRUE (expected.isAChildOf (sandbox.getRoot()));
    ASSERT_TRUE (waitForStoredStateFile (expected)) << "a missing state file is stored at once";
    EXPECT_EQ (readTreeFile (expected).getType().toString(), "AppProperties");
    EXPECT_EQ (app->getAppDataFolder(), roamingFolder().getChildFile ("Quorvane/Quorvane Hub Installer"));
    // 65794 is 1·65536 + 1·256 + 2, the packed form of a three-part version 1.1.2; an app without
    // a main window still reports a 30-pixel title bar.
    EXPECT_EQ (app->getVersionNumber(), 65794);
    EXPECT_EQ (app->getTitleBarHeight(), 30);
}

TEST_F (WindowsZepAppTest, TheStateFileLiesInsideTheRoamingFolderWhateverTheManifestNames)
{
    struct Case
    {
        const char* company;
        const char* application;
        const char* folderBelowRoaming; // nullptr: refused, nothing is stored
    };

    // Blank company names fall back to the same company folder the first test sees. Slashes and
    // backslashes are dropped while dots and tildes stay, so "/etc" becomes "etc" and "../../../x
    // Installer" becomes "......x Installer". A company made only of dots, or an application name
    // that is ".." or empty, yields empty Files and nothing stored.
    const Case cases[] = {
        { "", "NoCo Installer", "Quorvane/NoCo Installer" },
        { "  ", "NoCo Installer", "Quorvane/NoCo Installer" },
        { "/etc", "X Installer", "etc/X Installer" },
        { "Quorvane", "../../../x Installer", "Quorvane/......x Installer" },
        { "Quorvane", "/tmp/x Installer", "Quorvane/tmpx Installer" },
        { "~", "X Installer", "~/X Installer" },
        { "Quorvane", "~root Installer", "Quorvane/~root Installer" },
        { "a\\b", "X Installer", "ab/X Installer" },
        { ".", "X Installer", nullptr },
        { "..", "X Installer", nullptr },
        { "../..", "X Installer", nullptr },
        { "Quorvane", "..", nullptr },
        { "Quorvane", "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.company) + " | " + c.application);
        RecordingZepApp app (Zepsonic::ZepApp::noMainWindow, juce::ValueTree ("RuntimeProperties"), juce::ValueTree ("AppProperties"),
                             c.company, c.application, "1.0.0", 65536, { 495, 660 }, std::make_unique<juce::ComponentBoundsConstrainer>());

        if (c.folderBelowRoaming == nullptr)
        {
            EXPECT_EQ (app.getSettingsFile(), juce::File());
            EXPECT_EQ (app.getAppDataFolder(), juce::File());
            continue;
        }

        // Joins the expected text onto the roaming path as written, so each case with one slash
        // yields exactly two folder levels below roaming.
        const juce::File folder (roamingFolder().getFullPathName() + "/" + c.folderBelowRoaming);
        EXPECT_EQ (app.getAppDataFolder(), folder);
        EXPECT_EQ (app.getSettingsFile(), folder.getChildFile ("AppProperties.properties"));
        EXPECT_TRUE (waitForStoredStateFile (app.getSettingsFile())) << "a missing state file is stored at once";
        EXPECT_TRUE (app.getSettingsFile().isAChildOf (roamingFolder()));
        // The first two cases share one folder; deleting the file makes the second case's wait see
        // a file stored by its own app, not one left behind.
        app.getSettingsFile().deleteFile();
    }
}

TEST_F (WindowsZepAppTest, GivesEveryProcessANewUuidUnlessTheStateHoldsOne)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        bool keepsStored;
    };

    // Only a stored value of 32 lowercase hex digits survives; no value and unparsable text both
    // get a freshly made uuid of that same shape.
    const Case cases[] = {
        { "no uuid stored (the installer's case)", juce::var(), false },
        { "unparsable text", "not a uuid", false },
        { "a stored uuid", "0123456789abcdef0123456789abcdef", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree persisted ("AppProperties");
        auto app = makeApp (Zepsonic::ZepApp::noMainWindow, persisted);
        // The first app is only a setup step: its stored file is removed and the app destroyed, so
        // the second app starts alone and the later wait sees that app's own write.
        ASSERT_TRUE (waitForStoredStateFile (app->getSettingsFile()));
        app->getSettingsFile().deleteFile();
        app.reset();

        if (!c.stored.isVoid())
            persisted.setProperty ("AppUuid", c.stored, nullptr);

        app = makeApp (Zepsonic::ZepApp::noMainWindow, persisted);
        // The uuid is read from the runtime tree of the new app, not from the persisted tree it
        // was given.
        const auto uuid = app->getRuntimeTree()["AppUuid"].toString();

        EXPECT_EQ (uuid.length(), 32);
        EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef"));
        // For the void case c.stored.toString() is empty, so the equality is false, as keepsStored
        // expects.
        EXPECT_EQ (uuid == c.stored.toString(), c.keepsStored);
        ASSERT_TRUE (waitForStoredStateFile (app->getSettingsFile()));
        app->getSettingsFile().deleteFile();
    }
}

TEST_F (WindowsZepAppTest, StoresNothingWhenTheShellReportsNoFolder)
{
    // Makes the shell's folder lookup fail; the entries of the working directory are counted first
    // to show that nothing is written there instead.
    WindowsPlatform::TestHooks::setKnownFoldersFail (true);
    const auto before = juce::File::getCurrentWorkingDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size();

    auto app = makeApp (Zepsonic::ZepApp::noMainWindow);

    EXPECT_EQ (app->getSettingsFile(), juce::File());
    EXPECT_EQ (app->getAppDataFolder(), juce::File());
    // With no settings file, saving reports failure rather than choosing another place.
    EXPECT_FALSE (app->getSettingsFileStore().saveNow());
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(), before);
    // Only EXPECTs come before this, so the hook is reset even when a check fails.
    WindowsPlatform::TestHooks::setKnownFoldersFail (false);
}

TEST_F (WindowsZepAppTest, WindowModeTwoNeverBuildsAWindow)
{
    // The no-window mode holds even after initialise and an explicit createMainWindow call.
    auto app = makeApp (Zepsonic::ZepApp::noMainWindow);
    app->initialise ({});
    app->createMainWindow();
    EXPECT_EQ (app->getMainWindow(), nullptr);
}
