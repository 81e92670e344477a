/*
    Zepsonic::AppInstaller: the application object of Quorvane Installer. It takes its
    identity (company, name, version) from the manifest it carries, owns the installer's two
    property-tree wrappers and the running installation, decides at start whether to show its
    window or to install at once without one ("--headless"), and when the install page is asked
    for either starts the installation or relaunches itself with administrator rights, handing
    the page and the user's choices over in its state file.

    JUCE's entry creates and deletes it; everything runs on the message thread except the
    crash handler and the installation's own worker thread.
*/

#pragma once

#include "app_windows/ZepApp.h"
#include "installer/app/Elevation.h"
#include "installer/app/Installation.h"
#include "installer/core/AppProperties.h"
#include "installer/core/ManifestProperties.h"
#include "installer/core/RuntimeProperties.h"

namespace Zepsonic
{

class AppInstaller : public ZepApp
{
public:
    /** Exit code of a headless start without administrator rights. */
    static constexpr int exitNotAdministrator = 1;

    AppInstaller();
    ~AppInstaller() override;

    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The page host, on the installer's trees and carried manifest. */
    std::unique_ptr<juce::Component> createMainComponent() override;

    /** The page callback: on the install page starts the installation when running as
        administrator, otherwise asks for elevation. Other pages: nothing. */
    void runInstallationIfReady (const juce::var& unused);

    /** Saves the state file now, then relaunches elevated with callback. */
    void elevate (ElevationCallback callback);

    /** The manifest as carried, parsed at start. */
    const ManifestProperties& getManifest() const noexcept { return manifest; }

    /** The running installation, or null. */
    Installation* getInstallation() const noexcept { return installation.get(); }

private:
    void startInstallation();
    void takeUserChoicesFromState();
    void relaunchFinished (bool succeeded);

    RuntimeProperties runtimeProperties;
    AppProperties appProperties;
    ManifestProperties manifest{ ManifestProperties::ManifestSource::embedded };
    std::unique_ptr<Installation> installation;

    // Set once an elevated copy has been started: only then does the state file outlive
    // this process, for that copy to read.
    bool keepStateFileAtExit = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AppInstaller)
    JUCE_DECLARE_NON_COPYABLE (AppInstaller)
};

} // namespace Zepsonic
