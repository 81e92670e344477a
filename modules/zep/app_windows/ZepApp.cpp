#include "ZepApp.h"

#include "DummyMainComponent.h"
#include "WindowsPlatform.h"

namespace Zepsonic
{
inline namespace WindowsBuild
{

    namespace
    {
        /** The roaming application-data folder as a host folder, or juce::File() when the shell
            reports none: then nothing is stored rather than a folder outside the sandbox. */
        juce::File getRoamingAppDataFolder()
        {
            const auto windowsPath = WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData);
            return windowsPath.isEmpty() ? juce::File() : WindowsPlatform::toHostPath (windowsPath);
        }

        /** The folder for a manifest without a company name. */
        const juce::String fallbackCompanyName ("Quorvane");

        /** The entry called name inside folder, name made one legal file name; juce::File() when
            there is no folder or nothing usable is left of the name ("", ".", ".."). Joined as
            text: getChildFile would take a name with "/" or a leading "~" out of the folder. */
        juce::File childNamed (const juce::File& folder, const juce::String& name)
        {
            const auto legalName = juce::File::createLegalFileName (name).trim();

            if (folder == juce::File() || legalName.isEmpty() || legalName.containsOnly ("."))
                return {};

            return juce::File (folder.getFullPathName() + "/" + legalName);
        }

        /** The elevated copy writes, replaces and deletes the settings file as well, so no folder
            on the way to it may be a link: the user can make one that leads anywhere (a junction
            on Windows). Without a file (no roaming folder) there is nothing to check. */
        juce::Result checkSettingsFolder (const juce::File& settingsFile)
        {
            if (settingsFile == juce::File())
                return juce::Result::ok();

            const auto destination = WindowsPlatform::checkDestination (settingsFile.getParentDirectory());

            return destination.wasOk() ? destination
                                       : juce::Result::fail ("The folder of the settings file is not used: " + destination.getErrorMessage());
        }
    } // namespace

    const juce::String ZepApp::HeadlessFlag ("--headless");
    const juce::Identifier ZepApp::AppUuidId ("AppUuid");

    ZepApp::ZepApp (int mode,
                    juce::ValueTree runtime,
                    juce::ValueTree persistedTree,
                    const juce::String& company,
                    const juce::String& application,
                    const juce::String& version,
                    int number,
                    juce::Point<int> defaultWindowSize,
                    std::unique_ptr<juce::ComponentBoundsConstrainer> boundsConstrainer)
        : companyName (company),
          applicationName (application),
          versionString (version),
          versionNumber (number),
          settingsFileRefusal (checkSettingsFolder (getSettingsFileFor (persistedTree, company, application))),
          // Elevated, it must never follow a link someone put in place of the folder checked.
          settingsFile (persistedTree,
                        settingsFileRefusal.wasOk() ? getSettingsFileFor (persistedTree, company, application) : juce::File(),
                        HeldFolder::Links::notFollowed),
          runtimeTree (std::move (runtime)),
          defaultSize (defaultWindowSize),
          constrainer (std::move (boundsConstrainer)),
          windowMode (mode)
    {
        const juce::Uuid stored (getPersistentTree().getProperty (AppUuidId).toString());
        const auto uuid = stored.isNull() ? juce::Uuid() : stored;

        // Straight on the tree: every listener of the runtime tree hears of the uuid.
        runtimeTree.setProperty (AppUuidId, uuid.toString(), nullptr);
    }

    ZepApp::~ZepApp()
    {
        // The look-and-feel and the constrainer die before the window does.
        if (mainWindow != nullptr)
        {
            mainWindow->setLookAndFeel (nullptr);
            mainWindow->clearConstrainer();
        }

        constrainer.reset();
        runtimeTree = {};
    }

    juce::File ZepApp::getSettingsFileFor (const juce::ValueTree& persistedTree,
                                           const juce::String& company,
                                           const juce::String& application)
    {
        const auto fileName = persistedTree.isValid()
                                  ? persistedTree.getType().toString() + ".properties"
                                  : application.replace (" ", "_") + "App.properties";

        return childNamed (getFolderFor (getRoamingAppDataFolder(), company, application), fileName);
    }

    juce::File ZepApp::getFolderFor (const juce::File& baseFolder, const juce::String& company, const juce::String& application)
    {
        const auto companyFolder = company.trim().isEmpty() ? fallbackCompanyName : company;
        return childNamed (childNamed (baseFolder, companyFolder), application);
    }

    juce::File ZepApp::getAppDataFolder() const
    {
        return getFolderFor (getRoamingAppDataFolder(), companyName, applicationName);
    }

    void ZepApp::initialise (const juce::String& commandLine)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (!commandLine.contains (HeadlessFlag))
            createMainWindow();
    }

    void ZepApp::createMainWindow()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (windowMode == noMainWindow)
            return;

        if (mainWindow != nullptr)
            mainWindow->setLookAndFeel (nullptr);

        mainWindow = std::make_unique<ZepMainWindow> (*this,
                                                      getApplicationName(),
                                                      createMainComponent(),
                                                      runtimeTree,
                                                      getPersistentTree(),
                                                      useOpenGLByDefault,
                                                      defaultSize,
                                                      constrainer.get());
        mainWindow->setResizable (resizable, resizable);

        if (useSeamlessTitleBar)
        {
            mainWindow->setUsingNativeTitleBar (false);
            mainWindow->setTitleBarHeight (lookAndFeel.titleBarHeight);
            mainWindow->setLookAndFeel (&lookAndFeel);
        }

        mainWindow->toFront (true);
        createAdditionalWindows();
    }

    void ZepApp::setSeamlessTitleBar (const juce::Image& background,
                                      std::unique_ptr<juce::Drawable> closeNormal,
                                      std::unique_ptr<juce::Drawable> closeHighlighted)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        useSeamlessTitleBar = true;
        lookAndFeel.setTitleBarImage (background);
        lookAndFeel.titleBarHeight = 30;
        lookAndFeel.setTitleButtonDrawables (SeamlessTitlebarLAF::closeButtonIndex,
                                             std::move (closeNormal),
                                             std::move (closeHighlighted));
        createMainWindow();
    }

    void ZepApp::shutdown()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (mainWindow != nullptr)
            mainWindow->setLookAndFeel (nullptr);

        mainWindow.reset();
    }

    void ZepApp::systemRequestedQuit()
    {
        juce::JUCEApplicationBase::quit();
    }

    std::unique_ptr<juce::Component> ZepApp::createMainComponent()
    {
        return std::make_unique<DummyMainComponent>();
    }

    juce::Array<juce::ValueTree> ZepApp::getValueTreesToDebug()
    {
        return { getPersistentTree(), runtimeTree };
    }

} // namespace WindowsBuild
} // namespace Zepsonic
