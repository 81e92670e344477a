// The application object in this process, on a display: the install page without
// administrator rights asks for elevation (the stand-in answers), with them it starts the
// installation; the state file outlives the process only after a successful relaunch.

#include "InstallerAppTestSupport.h"
#include "installer/app/AppInstaller.h"

using namespace installertest;
using namespace WindowsPlatform::TestHooks;

namespace
{
/** Every text "LastLogMessage" takes, in order. */
struct LogRecorder : public juce::ValueTree::Listener
{
    // The copied handle shares the runtime tree. The listener is added here and removed in the
    // destructor, so the recorder must not outlive that tree.
    explicit LogRecorder (juce::ValueTree runtimeTree)
        : tree (runtimeTree) { tree.addListener (this); }
    ~LogRecorder() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& key) override
    {
        if (key.toString() == "LastLogMessage")
            lines.add (changed[key].toString());
    }

    juce::ValueTree tree;
    juce::StringArray lines;
};

/** The installer with its quit request counted, so the test's message loop keeps running. */
class RecordingInstaller : public Zepsonic::AppInstaller
{
public:
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

struct AppInstallerTest : public ::testing::Test
{
    // Shuts down only when the test has not already shut down and reset the app itself.
    ~AppInstallerTest() override
    {
        if (app != nullptr)
            app->shutdown();
    }

    RecordingInstaller& start()
    {
        app = std::make_unique<RecordingInstaller>();
        // Initialised with an empty command line.
        app->initialise ({});
        return *app;
    }

    juce::File stateFile() const { return roamingFolder().getChildFile ("Test Company/Test Product Installer/AppProperties.properties"); }

    // Writing page 1 into the persistent tree is what the tests rely on to start installation, or
    // to ask for elevation without administrator rights.
    void askForTheInstallPage() { app->getPersistentTree().setProperty ("NextPageToShow", 1, nullptr); }

    // Declared before app, so the sandbox is destroyed after it; the destructor body shuts app
    // down before either member goes.
    ScopedSandbox sandbox;
    std::unique_ptr<RecordingInstaller> app;
};
} // namespace

TEST_F (AppInstallerTest, TakesItsNamesFromTheCarriedManifestAndShowsTheSeamlessWindow)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
    auto& installer = start();

    EXPECT_EQ (installer.getApplicationName(), "Test Product Installer");
    EXPECT_EQ (installer.getApplicationVersion(), "2.3.4");
    // For "2.3.4": 2 << 16 is 131072, plus 3 * 256 = 768, plus 4, gives 131844.
    EXPECT_EQ (installer.getVersionNumber(), (2 << 16) + 3 * 256 + 4);
    EXPECT_EQ (installer.getSettingsFile(), stateFile());
    EXPECT_TRUE (waitForStoredStateFile (stateFile()));
    EXPECT_EQ ((bool) installer.getRuntimeTree()["AdminPermissions"], true);
    EXPECT_EQ (installer.getInstallation(), nullptr) << "the welcome page comes first";

    auto* window = installer.getMainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getTitleBarHeight(), 30);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 1) << "the plain window was replaced";

    // Shuts down and resets before the check, so the fixture destructor does nothing more and the
    // file test sees the final state.
    app->shutdown();
    app.reset();
    EXPECT_FALSE (stateFile().exists()) << "a normal end leaves no state file";
}

TEST_F (AppInstallerTest, AsAdministratorTheInstallPageStartsTheInstallation)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
    auto& installer = start();
    // Only a change is checked, so the value is read before the page is requested.
    const auto changePage = (bool) installer.getRuntimeTree()["ChangePage"];
    LogRecorder log (installer.getRuntimeTree());

    askForTheInstallPage();

    ASSERT_NE (installer.getInstallation(), nullptr);
    EXPECT_TRUE (installer.getInstallation()->isThreadRunning());
    EXPECT_NE ((bool) installer.getRuntimeTree()["ChangePage"], changePage) << "the page host is told";
    EXPECT_TRUE (getShellExecuteRequests().isEmpty());

    const auto manifest = installer.getPersistentTree().getChildWithName ("Manifest");
    EXPECT_EQ (manifest["AppName"].toString(), "Test Product") << "installs from the carried manifest";
    EXPECT_EQ (manifest.getChildWithName ("Objects").getNumChildren(), 2);
    // Each message is preceded by an empty text, so four messages give eight recorded changes.
    const juce::StringArray expectedLines{ "", "Installing Test Product v2.3.4",
                                           "", "Checking for process: Partiscope.exe",
                                           "", "Checking for process: Quorvane Hub.exe",
                                           "", "... waiting for system to become install-ready..." };
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return log.lines.size() >= expectedLines.size(); }));
    EXPECT_EQ (log.lines, expectedLines) << "every line passes through an empty text";

    // Quitting during the installation stops the worker; nothing is posted afterwards.
    app->shutdown();
    app.reset();
    // Runs the loop for 200 ms after reset, so anything posted after shutdown would be delivered
    // during the test.
    quorvanetest::runMessageLoopFor (200);
}

TEST_F (AppInstallerTest, AfterARelaunchOutcomeTheStateFileIsGoneUnlessItSucceeded)
{
    struct Case
    {
        const char* answer;
        int quits;
    };

    // A failed relaunch requests no quit; a cancelled one requests one.
    for (const auto& c : { Case{ "fail", 0 }, Case{ "cancel", 1 } })
    {
        SCOPED_TRACE (c.answer);
        ScopedEnvironmentVariable notAdmin ("QUORVANE_WINDOWS_ADMIN", "0");
        ScopedEnvironmentVariable answer ("QUORVANE_WINDOWS_RUNAS", c.answer);
        auto& installer = start();
        const auto requestsBefore = getShellExecuteRequests().size();

        askForTheInstallPage();

        EXPECT_EQ (getShellExecuteRequests().size(), requestsBefore + 1);
        EXPECT_EQ (installer.getInstallation(), nullptr);
        EXPECT_EQ (installer.quitRequests, c.quits);
        // The loop runs for 1500 ms so any delayed save would have happened before the file is
        // checked.
        quorvanetest::runMessageLoopFor (1500);
        EXPECT_FALSE (stateFile().exists()) << "no earlier save brings it back";

        // INSTALL once more asks once more.
        askForTheInstallPage();
        EXPECT_EQ (getShellExecuteRequests().size(), requestsBefore + 2);

        app->shutdown();
        app.reset();
        EXPECT_FALSE (stateFile().exists());
    }
}

TEST_F (AppInstallerTest, AStartFromAStateFileOnTheInstallPageAsksForElevationAtOnce)
{
    ScopedEnvironmentVariable notAdmin ("QUORVANE_WINDOWS_ADMIN", "0");
    ScopedEnvironmentVariable answer ("QUORVANE_WINDOWS_RUNAS", "fail");

    juce::ValueTree state ("AppProperties");
    state.setProperty ("NextPageToShow", 1, nullptr);
    stateFile().getParentDirectory().createDirectory();
    {
        // The inner scope destroys the stream, which flushes the file before start reads it.
        juce::FileOutputStream out (stateFile());
        state.writeToStream (out);
    }

    start();

    // With the install page already stored, elevation is requested during start itself.
    EXPECT_EQ (getShellExecuteRequests().size(), 1) << "before INSTALL is pressed";
}
