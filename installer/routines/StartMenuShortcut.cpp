#include "installer/routines/StartMenuShortcut.h"

#include "WindowsPlatform.h"

juce::String getStartMenuProgramsPath()
{
    return "C:/ProgramData/Microsoft/Windows/Start Menu/Programs";
}

bool addStartMenuShortcut (const juce::File& executable, const std::function<void (const juce::String&)>& logFunction)
{
    const auto startMenu = WindowsPlatform::toHostPath (getStartMenuProgramsPath());

    if (!startMenu.isDirectory())
    {
        if (logFunction)
            logFunction ("Startmenu folder does not exist...");

        return false;
    }

    const auto folder = startMenu.getChildFile ("Quorvane");
    const auto name = executable.getFileNameWithoutExtension();
    const auto destination = WindowsPlatform::checkDestination (folder.getChildFile (name + ".lnk"));

    if (destination.failed())
    {
        if (logFunction)
            logFunction (destination.getErrorMessage());

        return false;
    }

    if (!folder.isDirectory())
        folder.createDirectory();

    WindowsPlatform::Shortcut shortcut;
    shortcut.target = WindowsPlatform::toWindowsPath (executable);
    shortcut.description = name;

    return WindowsPlatform::createShortcut (folder.getChildFile (name + ".lnk"), shortcut);
}
