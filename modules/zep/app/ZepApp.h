/*
    ZepApp: base class of the maker's JUCE applications (the hub, the installer). It carries
    the company, application name and version, keeps the application's two property trees
    (the persistent tree, saved to the settings file, and the runtime tree, rebuilt at every
    start), and, unless told not to, builds a ZepMainWindow around the main component that the
    derived application supplies.

    The settings file is opened in initialise, which JUCE calls only once its single-instance
    check has passed: a second instance that is turned away never reads or writes the first
    one's settings.

    JUCE owns the application object; every function runs on the message thread. The only
    other thread it starts is the settings file's save thread.
*/

#pragma once

#include "SeamlessTitlebarLAF.h"
#include "ValueTreeFile.h"
#include "ZepMainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zepsonic
{

class ZepApp : public juce::JUCEApplication
{
public:
    /** The command-line flag that suppresses the main window. */
    static const juce::String HeadlessFlag;

    /** The application uuid key of the persistent and the runtime tree ("AppUuid"). */
    static const juce::Identifier AppUuidId;

    /** Window mode without a main window. */
    static constexpr int noMainWindow = 2;

    /** Keeps the trees and chooses the settings file; nothing is read or written before
        initialise. The constrainer's ownership passes to the application; it may be null. */
    ZepApp (int windowMode,
            juce::ValueTree runtimeTree,
            juce::ValueTree persistedTree,
            const juce::String& companyName,
            const juce::String& applicationName,
            const juce::String& versionString,
            juce::Point<int> defaultSize = { 600, 400 },
            std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer = nullptr,
            bool resizable = true,
            bool useSeamlessTitleBar = false);

    ~ZepApp() override;

    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return versionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    /** Opens the settings file, then builds the main window unless the command line holds
        HeadlessFlag or the window mode is noMainWindow. Derived applications call this first. */
    void initialise (const juce::String& commandLine) override;

    /** Loads the settings file into the persistent tree (storing the tree when the file is
        missing), starts its save thread and copies the application uuid into the runtime
        tree; a uuid made new here is stored by the file's next save. Never waits for the disk.
        Only the first call does anything. */
    void openSettingsFile();

    /** Deletes the main window. */
    void shutdown() override;

    void anotherInstanceStarted (const juce::String&) override {}

    /** Stops the message loop; JUCE then shuts the application down. */
    void systemRequestedQuit() override;

    /** The main window's content; the caller owns it. */
    virtual std::unique_ptr<juce::Component> createMainComponent();

    /** Lets a derived application add windows to additionalWindows after the main window. */
    virtual void createAdditionalWindows() {}

    /** The persistent tree, then the runtime tree. */
    virtual juce::Array<juce::ValueTree> getValueTreesToDebug();

    /** The tree the settings file keeps (the application tree). */
    juce::ValueTree getPersistentTree() const;

    /** The runtime tree, rebuilt at every start and never saved. */
    juce::ValueTree getRuntimeTree() const { return runtimeTree; }

    /** Where the persistent tree is stored. */
    juce::File getSettingsFile() const;

    /** The main window, or null (headless, window mode noMainWindow, before initialise). */
    ZepMainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    /** The settings file for these names: the user application data folder / company /
        application / (the persistent tree's type + ".properties", or, for an invalid tree,
        the application name with "_" for each " " + "App.properties"). */
    static juce::File getSettingsFileFor (const juce::ValueTree& tree,
                                          const juce::String& companyName,
                                          const juce::String& applicationName);

    /** The uuid stored as text in tree's "AppUuid", or a new random one when that reads as
        the null uuid. */
    static juce::Uuid readOrCreateAppUuid (const juce::ValueTree& tree);

protected:
    std::unique_ptr<ZepMainWindow> mainWindow;
    juce::OwnedArray<juce::Component> additionalWindows;
    SeamlessTitlebarLAF titleBarLookAndFeel;

    juce::String companyName;
    juce::String applicationName;
    juce::String versionString;
    bool useSeamlessTitleBar = false;

    juce::ValueTree persistentTree;
    juce::File settingsFilePath;
    std::unique_ptr<ValueTreeFile> settingsFile; // from initialise on
    juce::ValueTree runtimeTree;
    juce::Point<int> defaultSize;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    bool resizable = true;
    int windowMode = 0;

private:
    void detachWindowsFromApplication();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZepApp)
};

} // namespace Zepsonic
