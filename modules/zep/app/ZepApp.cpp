/*
 * Starts a JUCE application around two value trees: a persistent tree that a ValueTreeFile loads
 * and saves, and a runtime tree that lives only in memory. The constructor only records names,
 * trees and window options. initialise then opens the settings file, copies the application uuid
 * into both trees, and, unless the program runs headless, builds the main window and any
 * additional windows. Teardown runs in the reverse order: the windows let go of the look-and-feel
 * and the constrainer before those members are destroyed.
 */
#include "ZepApp.h"

#include "AppKitApplication.h"
#include "DummyMainComponent.h"

namespace Zepsonic
{

const juce::String ZepApp::HeadlessFlag ("--headless");
const juce::Identifier ZepApp::AppUuidId ("AppUuid");

ZepApp::ZepApp (int mode,
                juce::ValueTree runtime,
                juce::ValueTree persistedTree,
                const juce::String& company,
                const juce::String& application,
                const juce::String& version,
                juce::Point<int> defaultWindowSize,
                std::unique_ptr<juce::ComponentBoundsConstrainer> boundsConstrainer,
                bool isResizable,
                bool seamlessTitleBar)
    : companyName (company),
      applicationName (application),
      versionString (version),
      useSeamlessTitleBar (seamlessTitleBar),
      persistentTree (persistedTree),
      settingsFilePath (getSettingsFileFor (persistedTree, company, application)),
      runtimeTree (std::move (runtime)),
      defaultSize (defaultWindowSize),
      constrainer (std::move (boundsConstrainer)),
      resizable (isResizable),
      windowMode (mode)
{
    // A program without a main window shows no Dock icon and no menu bar. One with a window
    // keeps the regular policy: a hidden Dock icon would make its window hard to reach.
    if (windowMode == noMainWindow)
        AppKitApplication::setActivationPolicy (AppKitApplication::prohibited);
}

void ZepApp::openSettingsFile()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (settingsFile != nullptr)
        return;

    // The file loads into persistentTree here, so the uuid read on the next line is the stored one
    // and not the tree's state before loading.
    settingsFile = std::make_unique<ValueTreeFile> (persistentTree, settingsFilePath);
    // The same uuid value goes into both trees, so the persistent and the runtime tree always
    // agree on it.
    const auto uuid = readOrCreateAppUuid (persistentTree);

    // Without a stored uuid the application would be another one at every start. Stored by
    // the settings file's next save, on its own thread: the start never waits for the disk.
    if (persistentTree.isValid() && juce::Uuid (persistentTree[AppUuidId].toString()).isNull())
        persistentTree.setProperty (AppUuidId, uuid.toString(), nullptr);

    // Straight on the tree: every listener of the runtime tree hears of the uuid.
    runtimeTree.setProperty (AppUuidId, uuid.toString(), nullptr);
}

ZepApp::~ZepApp()
{
    // Members are destroyed in reverse order of declaration, so titleBarLookAndFeel dies before
    // mainWindow and additionalWindows. The windows must drop their pointers to it first.
    detachWindowsFromApplication();
    constrainer.reset();
    runtimeTree = {};
}

void ZepApp::detachWindowsFromApplication()
{
    // The look-and-feel and the constrainer die before the windows do.
    if (mainWindow != nullptr)
    {
        mainWindow->setLookAndFeel (nullptr);
        mainWindow->clearConstrainer();
    }

    // Only windows using the shared title-bar look-and-feel are reset; a window with its own
    // look-and-feel keeps it.
    for (auto* window : additionalWindows)
        if (&window->getLookAndFeel() == &titleBarLookAndFeel)
            window->setLookAndFeel (nullptr);
}

juce::File ZepApp::getSettingsFileFor (const juce::ValueTree& tree,
                                       const juce::String& company,
                                       const juce::String& application)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile (company)
                            .getChildFile (application);

    // For example, a valid tree of type "Settings" gives "Settings.properties", and an invalid
    // tree for application "My App" gives "My_AppApp.properties".
    const auto fileName = tree.isValid()
                              ? tree.getType().toString() + ".properties"
                              : application.replace (" ", "_") + "App.properties";

    return folder.getChildFile (fileName);
}

juce::Uuid ZepApp::readOrCreateAppUuid (const juce::ValueTree& tree)
{
    const juce::Uuid stored (tree.getProperty (AppUuidId).toString());
    // The fresh uuid is not stored here; openSettingsFile writes it into the persistent tree.
    return stored.isNull() ? juce::Uuid() : stored;
}

juce::ValueTree ZepApp::getPersistentTree() const
{
    return persistentTree;
}

juce::File ZepApp::getSettingsFile() const
{
    return settingsFilePath;
}

void ZepApp::initialise (const juce::String& commandLine)
{
    JUCE_ASSERT_MESSAGE_THREAD
    openSettingsFile();

    // The settings file opens before this return, so a headless instance still loads its settings
    // and publishes its uuid.
    if (commandLine.contains (HeadlessFlag) || windowMode == noMainWindow)
        return;

    // make_unique builds the new window before the assignment deletes the old one, and the old one
    // must not keep a look-and-feel pointer.
    if (mainWindow != nullptr)
        mainWindow->setLookAndFeel (nullptr);

    mainWindow = std::make_unique<ZepMainWindow> (*this,
                                                  getApplicationName(),
                                                  createMainComponent(),
                                                  runtimeTree,
                                                  getPersistentTree(),
                                                  defaultSize,
                                                  constrainer.get());
    // Overrides the setResizable (true, true) that the ZepMainWindow constructor applies, so the
    // application's choice wins.
    mainWindow->setResizable (resizable, resizable);

    if (useSeamlessTitleBar)
    {
        mainWindow->setUsingNativeTitleBar (false);
        // The height comes from the look-and-feel, so the drawn title bar and the window's title
        // area match.
        mainWindow->setTitleBarHeight (titleBarLookAndFeel.titleBarHeight);
        mainWindow->setLookAndFeel (&titleBarLookAndFeel);
    }

    mainWindow->toFront (true);
    // Runs after the main window exists, so derived applications can rely on getMainWindow being
    // set.
    createAdditionalWindows();

    // Inside an app extension sandbox the application is not brought to the front.
    if (!juce::SystemStats::isRunningInAppExtensionSandbox())
        AppKitApplication::activate (true);
}

void ZepApp::shutdown()
{
    JUCE_ASSERT_MESSAGE_THREAD
    mainWindow.reset();
}

void ZepApp::systemRequestedQuit()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

std::unique_ptr<juce::Component> ZepApp::createMainComponent()
{
    // A placeholder; derived applications override this to supply their real content.
    return std::make_unique<DummyMainComponent>();
}

juce::Array<juce::ValueTree> ZepApp::getValueTreesToDebug()
{
    return { getPersistentTree(), runtimeTree };
}

} // namespace Zepsonic
