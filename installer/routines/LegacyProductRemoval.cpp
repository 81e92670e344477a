#include "installer/routines/LegacyProductRemoval.h"

#include "WindowsPlatform.h"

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
    const auto uninstaller = WindowsPlatform::toHostPath (stored.replaceCharacter ('\\', '/').removeCharacters ("\""));

    if (uninstaller != juce::File() && uninstaller.existsAsFile())
    {
        worker.logLine ("Removing legacy Partiscope 1.3.9...");
        const auto outcome = worker.run (getLegacyUninstallCommand (WindowsPlatform::toWindowsPath (uninstaller)));

        if (outcome.started)
        {
            worker.logLine ("Success removing legacy Partiscope 1.3.9.");
        }
        else
        {
            worker.logLine ("Error removing legacy Partiscope 1.3.9.");
            worker.addError ("Error removing legacy Partiscope 1.3.9.\nSystem message: " + outcome.text);
        }

        const auto link = WindowsPlatform::toHostPath (getLegacyStartMenuLinkPath());

        if (link.existsAsFile())
        {
            worker.logLine ("Removing legacy Partiscope 1.3.9 Start Menu entry...");
            link.deleteFile();
            worker.logLine ("Success removing legacy Partiscope 1.3.9 Start Menu entry.");
        }
        else
        {
            worker.logLine ("No legacy Partiscope 1.3.9 Start Menu entry found.");
        }
    }

    worker.wait (2000);
}
