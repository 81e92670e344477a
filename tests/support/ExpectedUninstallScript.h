#pragma once

// The uninstall script's fixed lines as the installer writes them, for the tests that read a
// written script whole.

#include <juce_core/juce_core.h>

namespace uninstallscripttest
{

/** Lines each ended by "\n". */
inline juce::String linesOf (const juce::StringArray& lines)
{
    return lines.joinIntoString ("\n") + "\n";
}

/** The script's lines up to the file blocks, for an application name without special characters. */
inline juce::String expectedHead (const juce::String& appName)
{
    return R"(@echo off
cd /d "%~dp0"
cls
echo Uninstalling )" +
           appName + R"(...
echo Please wait...

:: A quiet uninstall (--headless) ends without waiting for a key
set "QUIET="
if /i "%~1"=="--headless" set "QUIET=1"
if /i "%~2"=="--headless" set "QUIET=1"

:: Check if the script has been passed the "elevated" argument
if "%~1"=="elevated" goto :Elevated

:: PowerShell reads the script's path in single quotes, where a single quote is doubled
set "UNINSTALLER=%~f0"
set "UNINSTALLER=%UNINSTALLER:'=''%"

:: Check for admin privileges
net session >nul 2>&1
if %errorLevel% == 0 (
    echo Already running as administrator
    goto :Elevated
) else (
    echo Not running as administrator. Trying to elevate...
    if defined QUIET (
        powershell -Command "Start-Process -FilePath '%UNINSTALLER%' -ArgumentList 'elevated','--headless' -Verb RunAs"
    ) else (
        powershell -Command "Start-Process -FilePath '%UNINSTALLER%' -ArgumentList 'elevated' -Verb RunAs"
    )
    exit /b
)

:: Elevated tasks
:Elevated
echo Deleting files...
)";
}

/** The lines that end a program and wait for it, with its name as the script spells it inside
    double quotes and in an echo. */
inline juce::String expectedProcessBlock (const juce::String& quotedName, const juce::String& echoedName, int number)
{
    const auto n = juce::String (number);
    const juce::StringArray lines{
        "echo Checking for running process " + echoedName + "...",
        "taskkill /im \"" + quotedName + "\" /f 2>nul",
        "set counter=0",
        "set \"QUORVANE_PROCESS=" + quotedName + "\"",
        ":retry" + n,
        "set pid=",
        "for /f \"tokens=2 delims==\" %%i in ('wmic process where \"name='%%QUORVANE_PROCESS%%'\" get ProcessId /value') do set pid=%%i",
        "if not defined pid goto :gone" + n,
        "timeout /t 1 >nul",
        "set /a counter+=1",
        "if %counter% lss 30 goto :retry" + n,
        "echo Process termination timed out.",
        "goto :ended" + n,
        ":gone" + n,
        "echo Process " + echoedName + " not running.",
        ":ended" + n,
    };

    return linesOf (lines);
}

inline juce::String expectedProcessBlock (const juce::String& name, int number)
{
    return expectedProcessBlock (name, name, number);
}

/** The reset tool's lines: ended, run with -1, deleted. */
inline juce::String expectedResetToolBlock (const juce::String& folder, int number)
{
    const auto path = folder + "\\Reset Quorvane Ports.exe";

    return expectedProcessBlock ("Reset Quorvane Ports.exe", number) + linesOf ({ "echo Removing Quorvane Ports, this might take a while...",
                                                                                  "\"" + path + "\" -1",
                                                                                  "echo Deleting file Reset Quorvane Ports.exe...",
                                                                                  "del /f /q \"" + path + "\"" });
}

/** The lines that delete a shortcut or link the product's installations made, unless it has
    become a folder; path as the script spells it inside double quotes. */
inline juce::String expectedLinkBlock (const juce::String& path, const juce::String& echoedName)
{
    return linesOf ({ "echo Deleting link " + echoedName + "...",
                      "if not exist \"" + path + "\\*\" del /f /q \"" + path + "\" 2>nul" });
}

inline juce::String expectedLinkBlock (const juce::String& path)
{
    return expectedLinkBlock (path, path.fromLastOccurrenceOf ("\\", false, false));
}

} // namespace uninstallscripttest
