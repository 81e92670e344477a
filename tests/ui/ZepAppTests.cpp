/*
 * Tests ZepApp inside the test process, without JUCE's own start-up: where the settings file is
 * placed, how the application uuid moves between the stored file, the persistent tree and the
 * runtime tree, when no window is built, which AppKit calls are made, and the names and defaults
 * the application reports. Each test builds its application with uitest::makeApp and calls
 * initialise directly. The fixture gives each test a temporary home and clears the recorded AppKit
 * calls. Saves reach the disk on another thread, so tests that read the file pump the message loop
 * until it appears, up to a time limit.
 */
#include "AppKitApplicationTestHooks.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

using Zepsonic::ZepApp;
using Zepsonic::AppKitApplicationTestHooks::Call;

namespace
{
// Gives an invalid tree when the file cannot be opened, so a polling check simply fails until the
// save has landed instead of throwing or crashing.
juce::ValueTree readSettingsFile (const juce::File& file)
{
    juce::FileInputStream stream (file);
    return stream.openedOk() ? juce::ValueTree::readFromStream (stream) : juce::ValueTree();
}

// Matches a uuid's text without dashes, e.g. 32 characters from 0-9 and a-f; uppercase letters,
// dashes or any other length fail.
bool isLowerCaseHexUuid (const juce::String& text)
{
    return text.length() == 32 && text.containsOnly ("0123456789abcdef");
}

// Clearing the hooks in the constructor means each test sees only the AppKit calls its own
// application made.
struct ZepAppTest : public quorvanetest::TempHomeTest
{
    ZepAppTest() { Zepsonic::AppKitApplicationTestHooks::reset(); }
};
} // namespace

// The folder is always company then application name. The file is named after a valid tree's type.
// For an invalid tree it is the application name with each space turned into an underscore,
// followed by "App": "A B  C" becomes "A_B__CApp.properties", with two underscores for the double
// space.
TEST_F (ZepAppTest, SettingsFileLivesInCompanyAndApplicationFolder)
{
    struct Case
    {
        const char* name;
        juce::ValueTree persistentTree;
        const char* applicationName;
        const char* expectedFileName;
    };

    const Case cases[] = {
        { "valid tree: its type", juce::ValueTree ("AppProperties"), "Quorvane Hub", "AppProperties.properties" },
        { "invalid tree: name with underscores", juce::ValueTree(), "Quorvane Hub", "Quorvane_HubApp.properties" },
        { "invalid tree: every space replaced", juce::ValueTree(), "A B  C", "A_B__CApp.properties" },
        { "invalid tree: name without spaces", juce::ValueTree(), "Installer", "InstallerApp.properties" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = ZepApp::getSettingsFileFor (c.persistentTree, "Quorvane", c.applicationName);
        const auto expected = tempHome.getAppDataFolder().getChildFile ("Quorvane").getChildFile (c.applicationName).getChildFile (c.expectedFileName);
        EXPECT_EQ (file, expected);
        // The path must resolve under the temporary home, so the test never points at the real
        // user's application data.
        EXPECT_TRUE (file.isAChildOf (tempHome.getHome()));
    }
}

TEST_F (ZepAppTest, FirstStartWritesTheFreshTreeAndCopiesItsUuidToTheRuntimeTree)
{
    auto appTree = uitest::makeAppTree();
    auto runtimeTree = uitest::makeRuntimeTree();
    const auto uuid = appTree["AppUuid"].toString();

    auto app = uitest::makeApp (ZepApp::noMainWindow, runtimeTree, appTree);

    const auto file = tempHome.getAppDataFolder().getChildFile ("Quorvane/Quorvane Hub/AppProperties.properties");
    EXPECT_EQ (app->getSettingsFile(), file);
    EXPECT_FALSE (file.getParentDirectory().exists()) << "nothing is written before JUCE's instance check, which precedes initialise";
    EXPECT_FALSE (runtimeTree.hasProperty ("AppUuid"));

    app->initialise ({});
    // The save runs on the settings file's thread. The loop is pumped for up to 5000 ms until the
    // file exists, and ASSERT ends the test if it never does.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return file.existsAsFile(); },
                                                    5000))
        << "stored by the settings file's own thread, without initialise waiting for the disk";

    const auto stored = readSettingsFile (file);
    EXPECT_EQ (stored.getType().toString(), "AppProperties");
    EXPECT_EQ (stored["AppUuid"].toString(), uuid);

    // ValueTree equality compares the shared object, so these checks show the application keeps
    // the very trees it was given rather than copies.
    EXPECT_EQ (app->getPersistentTree(), appTree);
    EXPECT_EQ (appTree["AppUuid"].toString(), uuid);
    EXPECT_EQ (runtimeTree["AppUuid"].toString(), uuid);
    EXPECT_EQ (app->getRuntimeTree(), runtimeTree);
}

// The first application lives in the inner scope and is destroyed only after its file reads back
// as a valid tree. The second start therefore finds a stored uuid.
TEST_F (ZepAppTest, LaterStartLoadsTheStoredUuid)
{
    auto firstTree = uitest::makeAppTree();
    const auto storedUuid = firstTree["AppUuid"].toString();
    {
        const auto first = uitest::makeApp (ZepApp::noMainWindow, uitest::makeRuntimeTree(), firstTree);
        first->initialise ({});
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return readSettingsFile (first->getSettingsFile()).isValid(); },
                                                        5000));
    }

    auto secondTree = uitest::makeAppTree();
    auto runtimeTree = uitest::makeRuntimeTree();
    auto app = uitest::makeApp (ZepApp::noMainWindow, runtimeTree, secondTree);
    // Each makeAppTree call makes a fresh uuid, so this shows construction alone reads nothing
    // from the disk.
    EXPECT_NE (secondTree["AppUuid"].toString(), storedUuid) << "loaded only in initialise";
    app->initialise ({});

    // These are checked right after initialise, with no message-loop pumping, so loading the
    // stored uuid happens synchronously during initialise.
    EXPECT_EQ (secondTree["AppUuid"].toString(), storedUuid);
    EXPECT_EQ (runtimeTree["AppUuid"].toString(), storedUuid);
}

TEST_F (ZepAppTest, UnusableStoredUuidIsRenewedInTheRuntimeTreeAndTheFile)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        bool renewed; // false: JUCE reads a uuid from the text, the same one at every start
    };

    // The first three cases must be replaced by a new uuid in both trees and in the file. For the
    // last case the runtime tree gets a usable uuid, while the persistent tree and the file keep
    // the original text.
    const Case cases[] = {
        { "missing", juce::var(), true },
        { "empty", "", true },
        { "only zeros", "00000000000000000000000000000000", true },
        { "letters that JUCE reads as digits", "not a uuid", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own temporary home, so the file saved by one case is not loaded at
        // the next case's start.
        quorvanetest::TempHome home;

        juce::ValueTree appTree ("AppProperties");
        // A void value stands for "missing": the property is then not set at all, which is
        // different from the empty string of the next case.
        if (!c.stored.isVoid())
            appTree.setProperty ("AppUuid", c.stored, nullptr);

        auto runtimeTree = uitest::makeRuntimeTree();
        auto app = uitest::makeApp (ZepApp::noMainWindow, runtimeTree, appTree);
        app->initialise ({});

        const auto runtimeUuid = runtimeTree["AppUuid"].toString();
        EXPECT_TRUE (isLowerCaseHexUuid (runtimeUuid)) << runtimeUuid;
        EXPECT_FALSE (juce::Uuid (runtimeUuid).isNull());

        // When renewed, the persistent tree must hold the same text the runtime tree got.
        // Otherwise it must still hold what was stored.
        const auto expectedStored = c.renewed ? juce::var (runtimeUuid) : c.stored;
        EXPECT_EQ (appTree["AppUuid"], expectedStored) << "a new uuid is kept in the persistent tree";
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return readSettingsFile (app->getSettingsFile())["AppUuid"] == expectedStored; },
                                                        5000))
            << "and stored by the next save, without the start waiting for it";
    }
}

// With no persistent tree, the file name falls back to the name-based form, a uuid is still made
// for the runtime tree, and the invalid tree stays invalid.
TEST_F (ZepAppTest, StartsWithoutAPersistentTree)
{
    auto runtimeTree = uitest::makeRuntimeTree();
    auto app = uitest::makeApp (ZepApp::noMainWindow, runtimeTree, juce::ValueTree());
    app->initialise ({});

    EXPECT_EQ (app->getSettingsFile().getFileName(), "Quorvane_HubApp.properties");
    EXPECT_TRUE (isLowerCaseHexUuid (runtimeTree["AppUuid"].toString()));
    EXPECT_FALSE (app->getPersistentTree().isValid());
}

// Only property changes are recorded, so children added to the runtime tree do not appear here.
// Exactly one "AppUuid" entry means initialise sets that property once and changes no other.
TEST_F (ZepAppTest, RuntimeTreeListenersHearOfTheUuid)
{
    auto runtimeTree = uitest::makeRuntimeTree();

    struct Recorder : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& key) override { keys.add (key.toString()); }
        juce::StringArray keys;
    } recorder;

    runtimeTree.addListener (&recorder);
    auto app = uitest::makeApp (ZepApp::noMainWindow, runtimeTree, uitest::makeAppTree());
    app->initialise ({});
    // The listener is removed before the check, so changes made after initialise, such as during
    // teardown, cannot reach the recorder.
    runtimeTree.removeListener (&recorder);

    EXPECT_EQ (recorder.keys, juce::StringArray ({ "AppUuid" }));
}

// The "--headless" check is a plain substring match: it fires even inside "x--headlessy". Window
// mode 2 builds no window whatever the command line says. Shutting down at the end of each case
// keeps any window from leaking into the next case's top-level count.
TEST_F (ZepAppTest, HeadlessOrWindowModeTwoBuildsNoWindow)
{
    struct Case
    {
        const char* name;
        int windowMode;
        const char* commandLine;
    };

    const Case cases[] = {
        { "headless among other arguments", 0, "--verbose --headless --port 3" },
        { "headless glued into an argument", 1, "x--headlessy" },
        { "window mode 2 with an empty command line", 2, "" },
        { "window mode 2 with other arguments", 2, "--show" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto app = uitest::makeApp (c.windowMode, uitest::makeRuntimeTree(), uitest::makeAppTree());
        app->initialise (c.commandLine);

        EXPECT_EQ (app->getMainWindow(), nullptr);
        EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
        app->shutdown();
    }
}

TEST_F (ZepAppTest, OnlyAWindowlessApplicationHidesItsDockIcon)
{
    // The application is destroyed at once without initialise, so its single setActivationPolicy
    // call, with argument 2, is made during construction or destruction.
    uitest::makeApp (ZepApp::noMainWindow, uitest::makeRuntimeTree(), uitest::makeAppTree()).reset();
    EXPECT_EQ (Zepsonic::AppKitApplicationTestHooks::getRecordedCalls(), (std::vector<Call>{ { Call::setActivationPolicy, 2 } }));

    Zepsonic::AppKitApplicationTestHooks::reset();
    auto app = uitest::makeApp (0, uitest::makeRuntimeTree(), uitest::makeAppTree());
    // Mode 0 would show a window, but "--headless" suppresses it, and with it both the policy
    // change and the activation.
    app->initialise ("--headless");
    EXPECT_TRUE (Zepsonic::AppKitApplicationTestHooks::getRecordedCalls().empty()) << "no policy change, no activation without a window";
}

TEST_F (ZepAppTest, NamesDefaultsAndTreesToDebug)
{
    auto appTree = uitest::makeAppTree();
    auto runtimeTree = uitest::makeRuntimeTree();
    auto app = uitest::makeApp (ZepApp::noMainWindow, runtimeTree, appTree);

    EXPECT_EQ (app->getApplicationName(), "Quorvane Hub");
    EXPECT_EQ (app->getApplicationVersion(), "1.1.2");
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());
    // Constructing the application registers it as JUCE's single application instance.
    EXPECT_EQ (juce::JUCEApplicationBase::getInstance(), app.get());

    const auto trees = app->getValueTreesToDebug();
    ASSERT_EQ (trees.size(), 2);
    EXPECT_EQ (trees[0], appTree);
    EXPECT_EQ (trees[1], runtimeTree);

    auto content = app->createMainComponent();
    ASSERT_NE (content, nullptr);
    // The content component starts at the origin with a size of 600 by 400.
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
}
