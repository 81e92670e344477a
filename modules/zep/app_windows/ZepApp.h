/*
    Zepsonic::ZepApp, Windows build: the application base of the installer. Like the hub's
    build it carries company, application name and version, keeps the persisted tree in its
    settings file and the runtime tree in memory, and builds a ZepMainWindow around the main
    component that the derived application supplies. It differs from the hub's build in what
    the Windows program needs: the settings folder is the user's roaming application-data
    folder of the Windows stand-in layer, the window can get the seamless title bar at any
    time (setSeamlessTitleBar rebuilds it), the window is not resizable, an OpenGL flag file
    decides about an OpenGL context, and no activation policy is set.

    Installer code includes this header as "app_windows/ZepApp.h"; the hub's build of the same
    class never links into the installer (the inline namespace keeps the two apart).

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
inline namespace WindowsBuild
{

    class ZepApp : public juce::JUCEApplication
    {
    public:
        /** The command-line flag that suppresses the main window (a plain substring test). */
        static const juce::String HeadlessFlag;

        /** The application uuid key of the persisted and the runtime tree ("AppUuid"). */
        static const juce::Identifier AppUuidId;

        /** Window mode without a main window, even when createMainWindow is called. */
        static constexpr int noMainWindow = 2;

        /** Loads the settings file into persistedTree (writing it first when missing), starts the
            save thread and writes the application uuid into runtimeTree. When a folder on the way
            to the settings file is a link, no file is used (see getSettingsFileRefusal). The
            constrainer's ownership passes to the application; it may be null. */
        ZepApp (int windowMode,
                juce::ValueTree runtimeTree,
                juce::ValueTree persistedTree,
                const juce::String& companyName,
                const juce::String& applicationName,
                const juce::String& versionString,
                int versionNumber,
                juce::Point<int> defaultSize,
                std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer);

        ~ZepApp() override;

        const juce::String getApplicationName() override { return applicationName; }
        const juce::String getApplicationVersion() override { return versionString; }
        bool moreThanOneInstanceAllowed() override { return true; }

        /** Builds the main window unless the command line contains HeadlessFlag. */
        void initialise (const juce::String& commandLine) override;

        /** Deletes the main window. */
        void shutdown() override;

        void anotherInstanceStarted (const juce::String&) override {}

        /** Asks JUCE to quit: the message loop ends and the application shuts down. */
        void systemRequestedQuit() override;

        /** The main window's content; the window owns it. */
        virtual std::unique_ptr<juce::Component> createMainComponent();

        /** Lets a derived application add windows to additionalWindows after the main window. */
        virtual void createAdditionalWindows() {}

        /** The persisted tree, then the runtime tree. */
        virtual juce::Array<juce::ValueTree> getValueTreesToDebug();

        /** Builds the main window around a new main component, replacing an existing one. Does
            nothing in window mode noMainWindow. */
        void createMainWindow();

        /** Draws the title bar from background with the close button's two drawings from now on,
            then builds the main window again. */
        void setSeamlessTitleBar (const juce::Image& background,
                                  std::unique_ptr<juce::Drawable> closeNormal,
                                  std::unique_ptr<juce::Drawable> closeHighlighted);

        /** The user's roaming application-data folder / company / application name (host path);
            see getFolderFor. */
        juce::File getAppDataFolder() const;

        /** The tree the settings file keeps. */
        juce::ValueTree getPersistentTree() const { return settingsFile.watched; }

        /** The runtime tree, rebuilt at every start and never saved. */
        juce::ValueTree getRuntimeTree() const { return runtimeTree; }

        /** Where the persisted tree is stored; juce::File() when it is kept in memory only. */
        juce::File getSettingsFile() const { return settingsFile.file; }

        /** Ok, or why the persisted tree is kept in memory only although there is a roaming
            folder: a folder on the way to the settings file is a link, which this program does
            not follow. */
        const juce::Result& getSettingsFileRefusal() const noexcept { return settingsFileRefusal; }

        /** The settings file itself, for an immediate save or its removal. */
        ValueTreeFile& getSettingsFileStore() noexcept { return settingsFile; }

        int getTitleBarHeight() const noexcept { return lookAndFeel.titleBarHeight; }
        const juce::String& getCompanyName() const noexcept { return companyName; }
        int getVersionNumber() const noexcept { return versionNumber; }
        bool isUsingSeamlessTitleBar() const noexcept { return useSeamlessTitleBar; }
        SeamlessTitlebarLAF& getTitleBarLookAndFeel() noexcept { return lookAndFeel; }

        /** The main window, or null (headless, window mode noMainWindow, before initialise). */
        ZepMainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

        /** The settings file for these names: the roaming application-data folder / company /
            application / (the persisted tree's type + ".properties", or, for an invalid tree, the
            application name with "_" for each " " + "App.properties"). */
        static juce::File getSettingsFileFor (const juce::ValueTree& persistedTree,
                                              const juce::String& companyName,
                                              const juce::String& applicationName);

        /** baseFolder / company / application, each name made one legal file name, so the result
            always lies inside baseFolder; "Quorvane" for an empty company. juce::File() for no
            base folder, or a name of which nothing usable is left ("." or ".."). */
        static juce::File getFolderFor (const juce::File& baseFolder, const juce::String& companyName,
                                        const juce::String& applicationName);

    protected:
        std::unique_ptr<ZepMainWindow> mainWindow;
        juce::OwnedArray<juce::Component> additionalWindows;
        SeamlessTitlebarLAF lookAndFeel;

        juce::String companyName;
        juce::String applicationName;
        juce::String versionString;
        int versionNumber = 0;
        bool useSeamlessTitleBar = false;

        juce::Result settingsFileRefusal{ juce::Result::ok() }; // before settingsFile, which it decides
        ValueTreeFile settingsFile;
        juce::ValueTree runtimeTree;
        juce::Point<int> defaultSize;
        bool useOpenGLByDefault = false;
        std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
        bool resizable = false;
        int windowMode = 0;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZepApp)
    };

} // namespace WindowsBuild
} // namespace Zepsonic
