/*
 * Implements the installer application. The constructor reads its identity from the embedded
 * manifest and hands fresh runtime and persistent trees to the base, then attaches its wrappers to
 * them. initialise either shows the window and waits for the install page, or, when headless,
 * requires administrator rights, copies the embedded manifest into the persisted tree and installs
 * at once. Reaching the install page without rights saves the state file and relaunches elevated;
 * relaunchFinished then keeps the file or deletes it.
 */
#include "installer/app/AppInstaller.h"

#include "installer/app/CrashLog.h"
#include "installer/app/ManifestChoices.h"
#include "installer/app/ProcessEnd.h"
#include "installer/pages/UI.h"

// The installer's generated resource table; each installer executable links its own.
namespace BinaryData
{
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}

namespace Zepsonic
{

namespace
{
    // Copies a named embedded resource into a memory block; an unknown name or a zero size yields
    // an empty block.
    juce::MemoryBlock getResource (const char* name)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        return data != nullptr && size > 0 ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
    }

    juce::Image getResourceImage (const char* name)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        return data != nullptr && size > 0 ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    }

    std::unique_ptr<juce::Drawable> getResourceDrawable (const char* name)
    {
        const auto data = getResource (name);
        return data.isEmpty() ? nullptr : juce::Drawable::createFromImageData (data.getData(), data.getSize());
    }

    // Each value comes from a manifest parsed for it alone, as the start-up has always done.
    juce::String carriedCompanyName()
    {
        return ManifestProperties (ManifestProperties::ManifestSource::embedded).getCompanyName();
    }
    juce::String carriedAppName()
    {
        return ManifestProperties (ManifestProperties::ManifestSource::embedded).getAppName();
    }
    juce::String carriedAppVersion()
    {
        return ManifestProperties (ManifestProperties::ManifestSource::embedded).getAppVersion();
    }
    int carriedAppVersionInt()
    {
        return ManifestProperties (ManifestProperties::ManifestSource::embedded).getAppVersionInt();
    }

    // The window size follows the background image's pixel size; a missing image gives 0 by 0.
    juce::Point<int> backgroundSize()
    {
        const auto background = getResourceImage ("BackgroundGradient_png");
        return { background.getWidth(), background.getHeight() };
    }

    // Builds a schema wrapper, has it initialise from an empty tree, and returns only the tree it
    // ends up holding; the wrapper itself is discarded.
    template <typename Schema>
    juce::ValueTree makeFreshTree()
    {
        Schema schema;
        schema.init ({}, true);
        return schema.state;
    }

    /** The persisted tree's "Manifest" child, made empty, then filled with manifestTree. */
    void replaceStateManifest (juce::ValueTree persistedTree, const juce::ValueTree& manifestTree)
    {
        auto child = persistedTree.getOrCreateChildWithName (AppProperties::ManifestId, nullptr);
        child.removeAllChildren (nullptr);
        child.removeAllProperties (nullptr);

        // Clearing first means nothing from an earlier manifest survives; an invalid manifestTree
        // leaves the child empty.
        if (manifestTree.isValid())
            child.copyPropertiesAndChildrenFrom (manifestTree, nullptr);
    }
} // namespace

AppInstaller::AppInstaller()
    : ZepApp (0,
              makeFreshTree<RuntimeProperties>(),
              makeFreshTree<AppProperties>(),
              carriedCompanyName(),
              carriedAppName() + " Installer",
              carriedAppVersion(),
              carriedAppVersionInt(),
              backgroundSize(),
              std::make_unique<juce::ComponentBoundsConstrainer>())
{
    // Installed during construction, so a crash in initialise or later is logged as well.
    juce::SystemStats::setApplicationCrashHandler (CrashLog::writeCrashLog);

    // The wrappers attach to the trees the base now holds rather than making their own, so both
    // sides see the same state.
    appProperties.init (getPersistentTree(), false);
    appProperties.listenForChanges();
    runtimeProperties.init (getRuntimeTree(), false);
    runtimeProperties.listenForChanges();
}

AppInstaller::~AppInstaller()
{
    // The installation goes first, so its worker is stopped while the trees and manifest it was
    // built on still exist.
    installation.reset();

    if (!keepStateFileAtExit)
        getSettingsFileStore().deleteFile();

    // Clears the weak references, so any pending elevation or quit callback finds a null pointer.
    masterReference.clear();
}

void AppInstaller::initialise (const juce::String& commandLine)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto headless = commandLine.contains (HeadlessFlag);

    ZepApp::initialise (commandLine);
    runtimeProperties.setAdminPermissions (isUserAdmin());

    if (!headless)
    {
        setSeamlessTitleBar (getResourceImage ("BackgroundGradient_png"),
                             getResourceDrawable ("Close_Normal_svg"),
                             getResourceDrawable ("Close_Hover_svg"));

        // Every page change triggers a check, but only a change to the install page does anything.
        appProperties.onNextPageToShow = [this] (AppProperties::PageType)
        { runInstallationIfReady ({}); };

        // Checked once at start as well, which covers an elevated copy whose restored state
        // already asks for the install page.
        runInstallationIfReady ({});
        return;
    }

    if (!isUserAdmin())
        shutDownAndExit (exitNotAdministrator); // deletes this object: nothing may follow

    runtimeProperties.setRunningHeadless();
    // A headless run takes the embedded manifest whole, because no welcome page exists to supply
    // choices.
    replaceStateManifest (getPersistentTree(), ManifestProperties (ManifestProperties::ManifestSource::embedded).state);
    installation = std::make_unique<Installation> (getRuntimeTree(), getPersistentTree(), getSettingsFileRefusal());
}

void AppInstaller::systemRequestedQuit()
{
    ZepApp::systemRequestedQuit();
}

void AppInstaller::runInstallationIfReady (const juce::var&)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (appProperties.getNextPageToShow() != AppProperties::install)
        return;

    if (isUserAdmin())
    {
        startInstallation();
        runtimeProperties.toggleChangePage();
        return;
    }

    // The elevation callback reaches this object only through a weak reference, so it does nothing
    // once the application is gone.
    juce::WeakReference<AppInstaller> weakThis (this);

    elevate ([weakThis] (bool succeeded)
             {
                 if (auto* app = weakThis.get())
                     app->relaunchFinished (succeeded); });
}

void AppInstaller::startInstallation()
{
    takeUserChoicesFromState();
    // The old installation is destroyed, stopping its worker, before the new one starts its own,
    // so two never run at once.
    installation = nullptr;
    installation = std::make_unique<Installation> (getRuntimeTree(), getPersistentTree(), getSettingsFileRefusal());
}

void AppInstaller::takeUserChoicesFromState()
{
    // The state file is outside input: only what the welcome page may change is taken from it.
    const auto edited = appProperties.getManifest().createCopy();
    // The edited copy is merged with the carried manifest by ManifestChoices, and the result
    // replaces the persisted manifest.
    replaceStateManifest (getPersistentTree(), ManifestChoices::applyUserChoices (manifest.state, edited));
}

void AppInstaller::elevate (ElevationCallback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (getPersistentTree().isValid())
        getSettingsFileStore().saveNow();

    // The elevated copy gets no arguments, so the state file saved just above is its only source
    // for the page and the choices.
    relaunchElevated (callback);
}

void AppInstaller::relaunchFinished (bool succeeded)
{
    if (succeeded)
    {
        // The elevated copy may be reading the file already: saveNow replaces it whole.
        getSettingsFileStore().saveNow();
        keepStateFileAtExit = true;
        return;
    }

    // Back to the welcome page in memory, so that a further INSTALL is a change again and asks
    // once more; the state file goes, and no save of an earlier change brings it back.
    appProperties.setNextPageToShow (AppProperties::welcome);
    getSettingsFileStore().deleteFile();
}

std::unique_ptr<juce::Component> AppInstaller::createMainComponent()
{
    Installer::InstallerSession session;
    session.persistentTree = getPersistentTree();
    session.runtimeTree = getRuntimeTree();
    session.manifestTree = manifest.state;
    session.companyName = getCompanyName();
    session.stateFile = getSettingsFile();
    // Holds a weak reference, so a page calling it after the application is gone does nothing.
    session.requestQuit = [weak = juce::WeakReference<AppInstaller> (this)]
    {
        if (weak != nullptr)
            weak->systemRequestedQuit();
    };

    return std::make_unique<UI> (session, getTitleBarHeight());
}

} // namespace Zepsonic
