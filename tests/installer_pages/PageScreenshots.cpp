// Draws the installer's three pages as the user sees them, with the shipped manifest and
// pictures, and saves them as PNG files into the folder given as the only argument:
// installer-welcome.png, installer-install.png and installer-result.png. Used by
// scripts/make-installer-screenshots.sh (under Xvfb) for the README.

#include "installer/core/AppProperties.h"
#include "installer/core/ManifestProperties.h"
#include "installer/core/RuntimeProperties.h"
#include "installer/pages/UI.h"
#include "installer/pages/WelcomePage.h"

#include "ShippedInstallLog.h"
#include "WindowsPlatformTestHooks.h"

#include <iostream>

namespace
{
// Runs the message loop for the given time so queued painting and page changes take effect.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool save (UI& ui, const juce::File& file)
{
    // The pause lets the page finish updating before the snapshot is taken.
    pump (300);
    const auto image = ui.createComponentSnapshot (ui.getLocalBounds());
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    // Reports success only when the stream opened and the PNG was fully written; the path is
    // printed either way.
    const auto written = stream.openedOk() && png.writeImageToStream (image, stream);
    std::cout << file.getFullPathName() << (written ? "" : " could not be written") << std::endl;
    return written;
}
} // namespace

int main (int argc, char* argv[])
{
    // Exit code 2 for bad usage, 1 when any picture failed to save, 0 otherwise.
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <output folder>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    // The sandbox and the administrator setting of 1 let the host show the install page when it is
    // named.
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    WindowsPlatform::TestHooks::ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");

    AppProperties pages;
    pages.init ({}, true);
    RuntimeProperties runtime;
    runtime.init ({}, true);
    const ManifestProperties manifest (ManifestProperties::ManifestSource::embedded);

    // The session fields are given in declaration order; the last two are left empty and null.
    Installer::InstallerSession session{ pages.state, runtime.state, manifest.state, manifest.getCompanyName(), {}, nullptr };
    auto ok = true;
    {
        UI ui (session, 30);
        ui.setVisible (true);

        // Ticks the agreement and enables INSTALL directly, so the welcome picture shows the ready
        // state without a click.
        if (auto* welcome = dynamic_cast<Installer::WelcomePage*> (ui.getCurrentPage()))
        {
            welcome->getAgreeButton().setToggleState (true, juce::dontSendNotification);
            welcome->getInstallButton().setEnabled (true);
        }

        ok = save (ui, folder.getChildFile ("installer-welcome.png")) && ok;

        pages.setNextPageToShow (AppProperties::install);
        runtime.toggleChangePage();
        // Each shipped log line is written as the last log message in turn, so the install page
        // lists them all.
        for (const auto* line : installerpagestest::shippedInstallLogStart)
            runtime.setLastLogMessage (line);

        ok = save (ui, folder.getChildFile ("installer-install.png")) && ok;

        pages.setNextPageToShow (AppProperties::result);
        runtime.toggleChangePage();
        // Each save is attempted even after an earlier one failed; ok keeps the combined result.
        ok = save (ui, folder.getChildFile ("installer-result.png")) && ok;
    }

    return ok ? 0 : 1;
}
