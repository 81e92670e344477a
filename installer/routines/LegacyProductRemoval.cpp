#include "installer/routines/LegacyProductRemoval.h"

#include "WindowsPlatform.h"

namespace
{
const juce::String uninstallerError ("Error removing legacy Partiscope 1.3.9.");
const juce::String startMenuEntryError ("Error removing legacy Partiscope 1.3.9 Start Menu entry.");

/** Logs the failed step and records it with its reason as an error of the installation. */
void reportFailure (const InstallerRoutineContext& worker, const juce::String& error, const juce::String& reason)
{
    worker.logLine (error);
    worker.addError (error + "\nSystem message: " + reason);
}

/** The uninstaller runs with administrator rights: only from a folder no link leads to, since
    a link this installation did not make may lead anywhere. */
void runLegacyUninstaller (const InstallerRoutineContext& worker, const juce::File& uninstaller)
{
    auto outcome = WindowsPlatform::checkDestination (uninstaller);

    if (outcome.wasOk())
    {
        const auto run = worker.run (getLegacyUninstallCommand (WindowsPlatform::toWindowsPath (uninstaller)));
        outcome = run.started ? juce::Result::ok() : juce::Result::fail (run.text);
    }

    if (outcome.wasOk())
        worker.logLine ("Success removing legacy Partiscope 1.3.9.");
    else
        reportFailure (worker, uninstallerError, outcome.getErrorMessage());
}

/** Deletes the old Start Menu link, unless the way to it leads through a link. */
void removeLegacyStartMenuLink (const InstallerRoutineContext& worker)
{
    const auto link = WindowsPlatform::toHostPath (getLegacyStartMenuLinkPath());

    if (!link.existsAsFile())
    {
        worker.logLine ("No legacy Partiscope 1.3.9 Start Menu entry found.");
        return;
    }

    worker.logLine ("Removing legacy Partiscope 1.3.9 Start Menu entry...");
    const auto destination = WindowsPlatform::checkDestination (link);

    if (destination.failed())
    {
        reportFailure (worker, startMenuEntryError, destination.getErrorMessage());
        return;
    }

    link.deleteFile();
    worker.logLine ("Success removing legacy Partiscope 1.3.9 Start Menu entry.");
}
} // namespace

juce::String getLegacyUninstallValuePath()
{
    return "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
           "{8D0C3F61-5E2B-4B97-9A4C-1F6E0D7B2C95}_is1\\UninstallString";
}

juce::String getLegacyStartMenuLinkPath()
{
    return "C:/ProgramData/Microsoft/Windows/Start Menu/Programs/Partiscope.lnk";
}

juce::String getLegacyUninstallCommand (const juce::String& uninstallerPath)
{
    return "\"" + uninstallerPath + "\" /SILENT";
}

void removeLegacyInstallation (const InstallerRoutineContext& worker)
{
    const auto stored = WindowsPlatform::getRegistryValueAsText (getLegacyUninstallValuePath());

    // A registry that cannot be read is no answer: the legacy product may well be listed there.
    if (const auto unreadable = WindowsPlatform::getLastErrorText(); unreadable.isNotEmpty())
    {
        reportFailure (worker, uninstallerError, unreadable);
        worker.wait (2000);
        return;
    }

    const auto uninstaller = WindowsPlatform::toHostPath (stored.replaceCharacter ('\\', '/').removeCharacters ("\""));

    if (uninstaller != juce::File() && uninstaller.existsAsFile())
    {
        worker.logLine ("Removing legacy Partiscope 1.3.9...");
        runLegacyUninstaller (worker, uninstaller);
        removeLegacyStartMenuLink (worker);
    }

    worker.wait (2000);
}
