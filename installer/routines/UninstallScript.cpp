#include "installer/routines/UninstallScript.h"

#include "WindowsPlatform.h"

namespace
{
/** A character that no quoting carries through a batch file: a double quote ends any quoted
    text, and control characters (line ends among them) end or break the line. */
bool isUncarriable (juce::juce_wchar c)
{
    return c == '"' || c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0);
}

/** PowerShell reads these as single quotes too. */
bool isTypographicSingleQuote (juce::juce_wchar c)
{
    return c >= 0x2018 && c <= 0x201b;
}

bool containsCharacter (const juce::String& text, bool (*matches) (juce::juce_wchar))
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (matches (*p))
            return true;

    return false;
}

bool isCarriable (const juce::String& text)
{
    return !containsCharacter (text, isUncarriable);
}

bool hasTypographicSingleQuote (const juce::String& text)
{
    return containsCharacter (text, isTypographicSingleQuote);
}

/** A text inside double quotes on a batch line: only "%" means something there. */
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("%", "%%") + "\"";
}

/** A text in an unquoted echo outside any parenthesised block. */
juce::String echoed (const juce::String& text)
{
    juce::String result;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '%')
            result << "%%";
        else if (juce::String ("^&|<>").containsChar (c))
            result << "^" << juce::String::charToString (c);
        else
            result << juce::String::charToString (c);
    }

    return result;
}

/** A path the script may name: on a drive, carriable, and never climbing with "..". */
bool isSafePath (const juce::String& path)
{
    const auto windowsPath = toBackslashes (path);

    if (!WindowsPlatform::isDrivePath (windowsPath) || !isCarriable (path))
        return false;

    auto parts = juce::StringArray::fromTokens (windowsPath, "\\", "");
    return !parts.contains ("..") && !parts.contains (".");
}

juce::String folderKey (const juce::String& folder)
{
    return toBackslashes (folder).trimCharactersAtEnd ("\\").toLowerCase();
}

juce::Result refuse (const juce::String& what, const juce::String& text)
{
    return juce::Result::fail ("The uninstall script was not written: the " + what + " \"" + text + "\" holds characters a script cannot carry safely");
}

juce::Result checkContents (const UninstallScriptContents& contents)
{
    if (!isCarriable (contents.appName) || hasTypographicSingleQuote (contents.appName))
        return refuse ("application name", contents.appName);

    if (!isCarriable (contents.keyPath))
        return refuse ("registry key", contents.keyPath);

    if (!isSafePath (contents.scriptFolder) || hasTypographicSingleQuote (contents.scriptFolder))
        return refuse ("folder", contents.scriptFolder);

    for (const auto& folder : contents.createdFolders)
        if (!isSafePath (folder))
            return refuse ("folder", folder);

    for (const auto& entry : contents.files)
        if (!isSafePath (entry))
            return refuse ("file", entry);

    return juce::Result::ok();
}

struct ScriptWriter
{
    juce::String text;

    void line (const juce::String& l) { text << l << "\n"; }
    void emptyLine() { line ({}); }
};

constexpr const char* quote = "\"";

const juce::String recordPrefix (":: Created by the installation: ");

void writeHead (ScriptWriter& w, const juce::String& appName)
{
    w.line ("@echo off");
    w.line (juce::String ("cd /d ") + quote + "%~dp0" + quote);
    w.line ("cls");
    w.line ("echo Uninstalling " + echoed (appName) + "...");
    w.line ("echo Please wait...");
    w.emptyLine();
    w.line (":: A quiet uninstall (--headless) ends without waiting for a key");
    w.line ("set \"QUIET=\"");
    w.line ("if /i \"%~1\"==\"--headless\" set \"QUIET=1\"");
    w.line ("if /i \"%~2\"==\"--headless\" set \"QUIET=1\"");
    w.emptyLine();
    w.line (juce::String (":: Check if the script has been passed the ") + quote + "elevated" + quote + " argument");
    w.line (juce::String ("if ") + quote + "%~1" + quote + "==" + quote + "elevated" + quote + " goto :Elevated");
    w.emptyLine();
    w.line (":: PowerShell reads the script's path in single quotes, where a single quote is doubled");
    w.line ("set \"UNINSTALLER=%~f0\"");
    w.line ("set \"UNINSTALLER=%UNINSTALLER:'=''%\"");
    w.emptyLine();
    w.line (":: Check for admin privileges");
    w.line ("net session >nul 2>&1");
    w.line ("if %errorLevel% == 0 (");
    w.line ("    echo Already running as administrator");
    w.line ("    goto :Elevated");
    w.line (") else (");
    w.line ("    echo Not running as administrator. Trying to elevate...");
    w.line ("    if defined QUIET (");
    w.line (juce::String ("        powershell -Command ") + quote + "Start-Process -FilePath '%UNINSTALLER%' -ArgumentList 'elevated','--headless' -Verb RunAs" + quote);
    w.line ("    ) else (");
    w.line (juce::String ("        powershell -Command ") + quote + "Start-Process -FilePath '%UNINSTALLER%' -ArgumentList 'elevated' -Verb RunAs" + quote);
    w.line ("    )");
    w.line ("    exit /b");
    w.line (")");
    w.emptyLine();
    w.line (":: Elevated tasks");
    w.line (":Elevated");
    w.line ("echo Deleting files...");
}

/** Ends the program and waits up to 30 seconds for it to go. The wait is a flat loop of
    jumps, so that no line holding the name runs inside a block or with delayed expansion,
    where "!", "^" and ")" in it would mean something. */
void writeProcessBlock (ScriptWriter& w, const juce::String& processName, int blockNumber)
{
    const auto number = juce::String (blockNumber);

    w.line ("echo Checking for running process " + echoed (processName) + "...");
    w.line ("taskkill /im " + quoted (processName) + " /f 2>nul");
    w.line ("set counter=0");
    w.line (":retry" + number);
    w.line ("set pid=");
    w.line (juce::String ("for /f ") + quote + "tokens=2 delims==" + quote + " %%i in ('wmic process where " + quoted ("name='" + processName + "'") + " get ProcessId /value') do set pid=%%i");
    w.line ("if not defined pid goto :gone" + number);
    w.line ("timeout /t 1 >nul");
    w.line ("set /a counter+=1");
    w.line ("if %counter% lss 30 goto :retry" + number);
    w.line ("echo Process termination timed out.");
    w.line ("goto :ended" + number);
    w.line (":gone" + number);
    w.line ("echo Process " + echoed (processName) + " not running.");
    w.line (":ended" + number);
}

void writeFileBlocks (ScriptWriter& w, const juce::StringArray& files)
{
    int processBlocks = 0;

    for (const auto& entry : files)
    {
        const auto processName = entry.fromLastOccurrenceOf ("\\", false, false);
        const auto& fileName = processName;
        const auto path = toBackslashes (entry);

        if (fileName.endsWithIgnoreCase (".exe"))
            writeProcessBlock (w, processName, ++processBlocks);

        if (fileName == "Reset Quorvane Ports.exe")
        {
            w.line ("echo Removing Quorvane Ports, this might take a while...");
            w.line (quoted (path) + " -1");
        }

        w.line ("echo Deleting file " + echoed (fileName) + "...");
        w.line ("del /f /q " + quoted (path));
    }
}

/** The created folders without repeats, in Windows form. */
juce::StringArray distinctFolders (const juce::StringArray& folders)
{
    juce::StringArray result;

    for (const auto& folder : folders)
    {
        const auto path = toBackslashes (folder).trimCharactersAtEnd ("\\");

        if (!result.contains (path, true))
            result.add (path);
    }

    return result;
}

/** The folders to remove when empty, deepest first, without the script folder. */
juce::StringArray otherCreatedFolders (const UninstallScriptContents& contents)
{
    auto folders = distinctFolders (contents.createdFolders);
    folders.removeString (toBackslashes (contents.scriptFolder).trimCharactersAtEnd ("\\"), true);

    std::stable_sort (folders.begin(), folders.end(), [] (const juce::String& a, const juce::String& b)
                      { return a.length() > b.length(); });
    return folders;
}

/** Comment lines that the next installation of this product reads back. cmd skips them whole:
    a line starting with ":" is a label. */
void writeRecord (ScriptWriter& w, const juce::StringArray& createdFolders)
{
    w.line (":: The folders this product's installations created, kept for the next one");

    for (const auto& folder : distinctFolders (createdFolders))
        w.line (recordPrefix + quote + folder + quote);
}

juce::StringArray readRecordedFolders (const juce::String& scriptText)
{
    juce::StringArray folders;

    for (const auto& line : juce::StringArray::fromLines (scriptText))
        if (line.startsWith (recordPrefix) && line.endsWith (quote))
            folders.add (line.fromFirstOccurrenceOf (recordPrefix, false, false).unquoted());

    return folders;
}

void writeTail (ScriptWriter& w, const UninstallScriptContents& contents)
{
    const auto scriptFolder = toBackslashes (contents.scriptFolder).trimCharactersAtEnd ("\\");
    const auto removeScriptFolder = std::any_of (contents.createdFolders.begin(), contents.createdFolders.end(), [&] (const juce::String& f)
                                                 { return folderKey (f) == folderKey (scriptFolder); });

    writeRecord (w, contents.createdFolders);
    w.line ("echo Removing registry entry...");
    w.line ("reg delete " + quoted ("HKLM\\" + contents.keyPath) + " /f");
    w.line (removeScriptFolder ? "echo Deleting uninstaller directory..." : "echo Deleting uninstaller...");
    w.line (juce::String ("cd /d ") + quote + "%TEMP%" + quote);
    w.line ("echo Uninstallation finished.");
    w.line ("if not defined QUIET pause");

    // "(goto)" leaves the script before the rest of the line runs, so the script can delete
    // itself and its folder without cmd reading on in a file that is gone.
    auto last = juce::String ("(goto) 2>nul & ");
    last << (removeScriptFolder ? "rmdir /s /q " + quoted (scriptFolder)
                                : juce::String ("del /f /q ") + quote + "%~f0" + quote);

    for (const auto& folder : otherCreatedFolders (contents))
        last << " & rmdir " << quoted (folder) << " 2>nul";

    w.line (last);
}
} // namespace

juce::String getUninstallKeyPath (const juce::String& appUuid)
{
    return "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + appUuid + "}";
}

juce::String getUninstallScriptFileName (const juce::String& appName)
{
    return "Uninstall " + appName + ".bat";
}

juce::Result createUninstallScriptText (const UninstallScriptContents& contents, juce::String& text)
{
    if (auto check = checkContents (contents); check.failed())
        return check;

    ScriptWriter w;
    writeHead (w, contents.appName);
    writeFileBlocks (w, contents.files);
    writeTail (w, contents);

    text = w.text;
    return juce::Result::ok();
}

juce::Result writeUninstallScript (const juce::File& scriptFile, const UninstallScriptContents& contents)
{
    auto withFolder = contents;
    withFolder.scriptFolder = WindowsPlatform::toWindowsPath (scriptFile.getParentDirectory());

    // A reinstall finds the folders in place: the earlier script knows which ones it made.
    if (scriptFile.existsAsFile())
        for (const auto& folder : readRecordedFolders (scriptFile.loadFileAsString()))
            if (isSafePath (folder) && !withFolder.createdFolders.contains (folder, true))
                withFolder.createdFolders.add (folder);

    juce::String text;
    auto result = createUninstallScriptText (withFolder, text);

    if (result.wasOk() && !scriptFile.replaceWithText (text, false, false, "\r\n"))
        result = juce::Result::fail ("The uninstall script could not be written: " + WindowsPlatform::toWindowsPath (scriptFile));

    if (result.failed())
        scriptFile.deleteFile();

    return result;
}

juce::String toBackslashes (const juce::String& path)
{
    return path.replaceCharacter ('/', '\\');
}
