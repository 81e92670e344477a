#include "installer/routines/StartMenuShortcut.h"

#include "WindowsPlatform.h"

juce::String getStartMenuProgramsPath()
{
    return "C:/ProgramData/Microsoft/Windows/Start Menu/Programs";
}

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
    const auto destination = WindowsPlatform::checkDestination (folder.getChildFile (name + ".lnk"));

    // Someone else's link may lead anywhere: writing through it is refused, and the refusal is
    // an error of the installation rather than a line in the log only.
    if (destination.failed())
    {
        worker.logLine (destination.getErrorMessage());
        worker.addError ("Error adding the Start Menu shortcut.\nSystem message: " + destination.getErrorMessage());
        return false;
    }

    if (!folder.isDirectory())
        folder.createDirectory();

    WindowsPlatform::Shortcut shortcut;
    shortcut.target = WindowsPlatform::toWindowsPath (executable);
    shortcut.description = name;

    if (WindowsPlatform::createShortcut (folder.getChildFile (name + ".lnk"), shortcut))
        return true;

    // Nothing cut short is left (the shortcut is written whole or not at all), but the product
    // has no Start Menu entry: an error of the installation, not a line in the log only.
    const auto reason = WindowsPlatform::getLastErrorText();
    worker.logLine (reason);
    worker.addError ("Error adding the Start Menu shortcut.\nSystem message: " + reason);
    return false;
}
