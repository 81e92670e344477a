#include "installer/routines/StartMenuShortcut.h"

#include "WindowsPlatform.h"

juce::String getStartMenuProgramsPath()
{
    return "C:/ProgramData/Microsoft/Windows/Start Menu/Programs";
}

namespace
{
/** A refusal is an error of the installation, not a line in the log only. */
bool refuse (const InstallerRoutineContext& worker, const juce::String& reason)
{
    worker.logLine (reason);
    worker.addError ("Error adding the Start Menu shortcut.\nSystem message: " + reason);
    return false;
}
} // namespace

bool addStartMenuShortcut (const juce::File& executable, const InstallerRoutineContext& worker)
{
    const auto startMenu = WindowsPlatform::toHostPath (getStartMenuProgramsPath());

    if (!startMenu.isDirectory())
    {
        worker.logLine ("Startmenu folder does not exist...");
        return false;
    }

    const auto folder = startMenu.getChildFile ("Quorvane");
    const auto name = executable.getFileNameWithoutExtension();
    const auto linkFile = folder.getChildFile (name + ".lnk");

    // Someone else's link may lead anywhere: writing through it is refused.
    if (const auto destination = WindowsPlatform::checkDestination (linkFile); destination.failed())
        return refuse (worker, destination.getErrorMessage());

    // The uninstall script deletes only what the record names: no record, no shortcut. Why the
    // record was refused (the table it lives in, named) is the user's to know.
    if (!worker.recordFolderIfMissing (folder) || !worker.recordLinkIfPlaceIsEmpty (linkFile))
    {
        const auto why = WindowsPlatform::getLastErrorText();
        return refuse (worker, "The record of what this installation makes could not be written" + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
    }

    if (!folder.isDirectory())
        folder.createDirectory();

    WindowsPlatform::Shortcut shortcut;
    shortcut.target = WindowsPlatform::toWindowsPath (executable);
    shortcut.description = name;

    if (WindowsPlatform::createShortcut (linkFile, shortcut))
        return true;

    // Nothing cut short is left (the shortcut is written whole or not at all), but the product
    // has no Start Menu entry: an error of the installation, not a line in the log only.
    return refuse (worker, WindowsPlatform::getLastErrorText());
}
