#include "installer/routines/UninstallScript.h"

#include "WindowsPlatform.h"

namespace
{
/** Characters that mean nothing to cmd, PowerShell's single-quoted strings or WQL's quoted
    names wherever the script puts a filled-in text. Everything else (% ! ^ & | < > " ' ` ; =
    and line ends among them) is refused rather than escaped. */
constexpr const char* plainPunctuation = " ._-+,~#@$[]{}";

enum class TextKind
{
    appName,     // unquoted in a top-level echo
    processName, // quoted in taskkill and WQL, unquoted in an echo inside a parenthesised block
    path,        // quoted, or unquoted in a top-level echo
    keyPath      // quoted in reg delete
};

juce::String extraCharactersOf (TextKind kind)
{
    switch (kind)
    {
        case TextKind::appName:
            return "()";
        case TextKind::processName:
            return ":/"; // the whole entry when it holds no backslash
        case TextKind::path:
            return "()\\/:";
        case TextKind::keyPath:
            return "\\";
    }

    return {};
}

bool isInSafeSet (const juce::String& text, TextKind kind)
{
    const auto extra = extraCharactersOf (kind);

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        // Beyond ASCII every character is written as bytes of 0x80 and above, none of which
        // means anything to cmd; the C1 control characters are left out all the same.
        const auto isPlainLetter = juce::CharacterFunctions::isLetterOrDigit (c) || c >= 0xa0;

        if (!isPlainLetter && juce::String (plainPunctuation).indexOfChar (c) < 0 && extra.indexOfChar (c) < 0)
            return false;
    }

    return true;
}

juce::String toBackslashes (const juce::String& path)
{
    return path.replaceCharacter ('/', '\\');
}

/** A path the script may name: on a drive, made only of safe characters, and never climbing
    with "..". */
bool isSafePath (const juce::String& path)
{
    const auto windowsPath = toBackslashes (path);

    if (!WindowsPlatform::isDrivePath (windowsPath) || !isInSafeSet (path, TextKind::path))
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
    if (!isInSafeSet (contents.appName, TextKind::appName))
        return refuse ("application name", contents.appName);

    if (!isInSafeSet (contents.keyPath, TextKind::keyPath))
        return refuse ("registry key", contents.keyPath);

    if (!isSafePath (contents.scriptFolder))
        return refuse ("folder", contents.scriptFolder);

    for (const auto& folder : contents.createdFolders)
        if (!isSafePath (folder))
            return refuse ("folder", folder);

    for (const auto& entry : contents.files)
    {
        const auto processName = entry.fromLastOccurrenceOf ("\\", false, false);

        if (!isSafePath (entry) || !isInSafeSet (processName, TextKind::processName))
            return refuse ("file", entry);
    }

    return juce::Result::ok();
}

struct ScriptWriter
{
    juce::String text;

    void line (const juce::String& l) { text << l << "\n"; }
    void emptyLine() { line ({}); }
};

constexpr const char* quote = "\"";

void writeHead (ScriptWriter& w, const juce::String& appName)
{
    w.line ("@echo off");
    w.line (juce::String ("cd /d ") + quote + "%~dp0" + quote);
    w.line ("cls");
    w.line ("echo Uninstalling " + appName + "...");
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
    w.line (":: Check for admin privileges");
    w.line ("net session >nul 2>&1");
    w.line ("if %errorLevel% == 0 (");
    w.line ("    echo Already running as administrator");
    w.line ("    goto :Elevated");
    w.line (") else (");
    w.line ("    echo Not running as administrator. Trying to elevate...");
    w.line ("    if defined QUIET (");
    w.line (juce::String ("        powershell -Command ") + quote + "Start-Process -FilePath '%~f0' -ArgumentList 'elevated','--headless' -Verb RunAs" + quote);
    w.line ("    ) else (");
    w.line (juce::String ("        powershell -Command ") + quote + "Start-Process -FilePath '%~f0' -ArgumentList 'elevated' -Verb RunAs" + quote);
    w.line ("    )");
    w.line ("    exit /b");
    w.line (")");
    w.emptyLine();
    w.line (":: Elevated tasks");
    w.line (":Elevated");
    w.line ("echo Deleting files...");
}

void writeProcessBlock (ScriptWriter& w, const juce::String& processName, int blockNumber)
{
    const auto label = "retry" + juce::String (blockNumber);

    w.line ("echo Checking for running process " + processName + "...");
    w.line (juce::String ("taskkill /im ") + quote + processName + quote + " /f 2>nul");
    w.line ("setlocal EnableDelayedExpansion");
    w.line ("set counter=0");
    w.line (":" + label);
    w.line ("set pid=");
    w.line (juce::String ("for /f ") + quote + "tokens=2 delims==" + quote + " %%i in ('wmic process where " + quote + "name='" + processName + "'" + quote + " get ProcessId /value') do set pid=%%i");
    w.line ("if defined pid (");
    w.line ("    timeout /t 1 >nul");
    w.line ("    set /a counter+=1");
    w.line ("    if !counter! lss 30 (");
    w.line ("        goto " + label);
    w.line ("    ) else (");
    w.line ("        echo Process termination timed out.");
    w.line ("    )");
    w.line ("    set pid=");
    w.line ("    set counter=0");
    w.line (") else (");
    w.line ("    echo Process " + processName + " not running.");
    w.line (")");
    w.line ("endlocal");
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
            w.line (quote + path + quote + " -1");
        }

        w.line ("echo Deleting file " + fileName + "...");
        w.line (juce::String ("del /f /q ") + quote + path + quote);
    }
}

/** The folders to remove when empty, deepest first, without the script folder. */
juce::StringArray otherCreatedFolders (const UninstallScriptContents& contents)
{
    juce::StringArray folders;

    for (const auto& folder : contents.createdFolders)
    {
        const auto path = toBackslashes (folder).trimCharactersAtEnd ("\\");

        if (folderKey (path) != folderKey (contents.scriptFolder) && !folders.contains (path, true))
            folders.add (path);
    }

    std::stable_sort (folders.begin(), folders.end(), [] (const juce::String& a, const juce::String& b)
                      { return a.length() > b.length(); });
    return folders;
}

void writeTail (ScriptWriter& w, const UninstallScriptContents& contents)
{
    const auto scriptFolder = toBackslashes (contents.scriptFolder).trimCharactersAtEnd ("\\");
    const auto removeScriptFolder = std::any_of (contents.createdFolders.begin(), contents.createdFolders.end(), [&] (const juce::String& f)
                                                 { return folderKey (f) == folderKey (scriptFolder); });

    w.line ("echo Removing registry entry...");
    w.line (juce::String ("reg delete ") + quote + "HKLM\\" + contents.keyPath + quote + " /f");
    w.line (removeScriptFolder ? "echo Deleting uninstaller directory..." : "echo Deleting uninstaller...");
    w.line (juce::String ("cd /d ") + quote + "%TEMP%" + quote);
    w.line ("echo Uninstallation finished.");
    w.line ("if not defined QUIET pause");

    // "(goto)" leaves the script before the rest of the line runs, so the script can delete
    // itself and its folder without cmd reading on in a file that is gone.
    auto last = juce::String ("(goto) 2>nul & ");
    last << (removeScriptFolder ? juce::String ("rmdir /s /q ") + quote + scriptFolder + quote
                                : juce::String ("del /f /q ") + quote + "%~f0" + quote);

    for (const auto& folder : otherCreatedFolders (contents))
        last << " & rmdir " << quote << folder << quote << " 2>nul";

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

    juce::String text;
    auto result = createUninstallScriptText (withFolder, text);

    if (result.wasOk() && !scriptFile.replaceWithText (text, false, false, "\r\n"))
        result = juce::Result::fail ("The uninstall script could not be written: " + WindowsPlatform::toWindowsPath (scriptFile));

    if (result.failed())
        scriptFile.deleteFile();

    return result;
}
