#include "installer/routines/UninstallScript.h"

#include "SaveInProgressFile.h"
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

/** A folder the script may remove (plain rmdir, only when empty): a safe path below a drive's
    root. Never the root itself or a bare drive ("D:" is that drive's current folder), and no
    part may end in a dot or a space, which Windows drops ("C:\Windows." is "C:\Windows"). */
bool isRemovableFolder (const juce::String& folder)
{
    const auto path = toBackslashes (folder).trimCharactersAtEnd ("\\");

    if (!isSafePath (path + "\\") || !path.substring (2).containsChar ('\\'))
        return false;

    for (const auto& part : juce::StringArray::fromTokens (path, "\\", ""))
        if (part.isEmpty() || part.endsWithChar ('.') || part.endsWithChar (' '))
            return false;

    return true;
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

    for (const auto& entry : contents.files)
        if (!isSafePath (entry))
            return refuse ("file", entry);

    for (const auto& entry : contents.recordFiles)
        if (!isSafePath (entry))
            return refuse ("file", entry);

    if (!isCarriable (contents.folderRecordKeyPath))
        return refuse ("registry key", contents.folderRecordKeyPath);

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
    where "!", "^" and ")" in it would mean something. The wmic query runs in a child cmd,
    which expands "%" once more and knows no escape for it: the name reaches it in a variable,
    whose value is not expanded again. */
void writeProcessBlock (ScriptWriter& w, const juce::String& processName, int blockNumber)
{
    const auto number = juce::String (blockNumber);

    w.line ("echo Checking for running process " + echoed (processName) + "...");
    w.line ("taskkill /im " + quoted (processName) + " /f 2>nul");
    w.line ("set counter=0");
    w.line ("set " + quoted ("QUORVANE_PROCESS=" + processName));
    w.line (":retry" + number);
    w.line ("set pid=");
    w.line (juce::String ("for /f ") + quote + "tokens=2 delims==" + quote + " %%i in ('wmic process where " + quote + "name='%%QUORVANE_PROCESS%%'" + quote + " get ProcessId /value') do set pid=%%i");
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

/** The created folders that the script may remove, without repeats, in Windows form, deepest
    first (a folder before the one holding it). */
juce::StringArray removableFolders (const juce::StringArray& folders)
{
    juce::StringArray result;

    for (const auto& folder : deepestFirst (folders))
        if (isRemovableFolder (folder))
            result.add (folder);

    return result;
}

void writeRecordFiles (ScriptWriter& w, const juce::StringArray& files)
{
    for (const auto& entry : files)
    {
        w.line ("echo Deleting file " + echoed (entry.fromLastOccurrenceOf ("\\", false, false)) + "...");
        w.line ("del /f /q /a " + quoted (toBackslashes (entry)) + " 2>nul");
    }
}

/** A shortcut or link that has become a folder (or a link to one) is left: del on a folder
    deletes the files in it. */
void writeLinks (ScriptWriter& w, const juce::StringArray& links)
{
    for (const auto& entry : links)
    {
        if (!isSafePath (entry))
            continue;

        const auto path = toBackslashes (entry);
        w.line ("echo Deleting link " + echoed (path.fromLastOccurrenceOf ("\\", false, false)) + "...");
        w.line ("if not exist " + quoted (path + "\\*") + " del /f /q " + quoted (path) + " 2>nul");
    }
}

/** The script removes only what the installations put there: the installed files, then the
    folders they created, each with a plain rmdir, which leaves a folder that still holds
    anything (the user's files, another product installed into it later). */
void writeTail (ScriptWriter& w, const UninstallScriptContents& contents)
{
    const auto folders = removableFolders (contents.createdFolders);

    w.line (":: The folders this product's installations created, removed at the end when empty");

    for (const auto& folder : folders)
        w.line (":: Created by the installation: " + quoted (folder));

    w.line ("echo Removing registry entry...");
    w.line ("reg delete " + quoted ("HKLM\\" + contents.keyPath) + " /f");

    if (contents.folderRecordKeyPath.isNotEmpty())
        w.line ("reg delete " + quoted ("HKLM\\" + contents.folderRecordKeyPath) + " /f 2>nul");

    w.line ("echo Deleting uninstaller...");
    w.line (juce::String ("cd /d ") + quote + "%TEMP%" + quote);
    w.line ("echo Uninstallation finished.");
    w.line ("if not defined QUIET pause");

    // "(goto)" leaves the script before the rest of the line runs, so the script can delete
    // itself and then its folder without cmd reading on in a file that is gone.
    auto last = juce::String ("(goto) 2>nul & del /f /q ") + quote + "%~f0" + quote;

    for (const auto& folder : folders)
        last << " & rmdir " << quoted (folder) << " 2>nul";

    w.line (last);
}

/** Writes the UTF-8 bytes of text, with CR LF line ends, whole to a fresh copy beside file,
    which then replaces it (SaveInProgressFile): false when any write failed (a full disk, a
    file-size limit) or the rename did. juce::File::replaceWithText reports none of this. */
bool writeWholeText (const juce::File& file, const juce::String& text)
{
    juce::MemoryOutputStream converted;
    converted.writeText (text, false, false, "\r\n");
    return SaveInProgressFile::replace (file, converted.getData(), converted.getDataSize()).wasOk();
}

/** The folder record keeps one folder per line in this value, and one shortcut or link per
    line in the other. */
const juce::String folderRecordValue ("CreatedFolders");
const juce::String linkRecordValue ("CreatedLinks");

juce::StringArray readRecord (const juce::String& appUuid, const juce::String& valueName)
{
    auto entries = juce::StringArray::fromLines (WindowsPlatform::getRegistryValueAsText ("HKEY_LOCAL_MACHINE\\" + getFolderRecordKeyPath (appUuid) + "\\" + valueName));
    entries.removeEmptyStrings();
    return entries;
}

bool writeRecord (const juce::String& appUuid, const juce::String& valueName, const juce::StringArray& entries)
{
    using namespace WindowsPlatform;

    const auto keyPath = getFolderRecordKeyPath (appUuid);
    return createRegistryKey (RegistryHive::localMachine, keyPath) && setRegistryString (RegistryHive::localMachine, keyPath, valueName, entries.joinIntoString ("\n"));
}

bool addToRecord (const juce::String& appUuid, const juce::String& valueName, const juce::StringArray& additions)
{
    auto entries = readRecord (appUuid, valueName);

    for (const auto& entry : additions)
    {
        if (entry.containsAnyOf ("\r\n"))
            return false;

        entries.addIfNotAlreadyThere (entry, true);
    }

    return writeRecord (appUuid, valueName, entries);
}
} // namespace

juce::String getUninstallKeyPath (const juce::String& appUuid)
{
    return "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + appUuid + "}";
}

juce::String getFolderRecordKeyPath (const juce::String& appUuid)
{
    return "SOFTWARE\\WOW6432Node\\Quorvane\\Installed Folders\\{" + appUuid + "}";
}

juce::StringArray readFolderRecord (const juce::String& appUuid)
{
    return readRecord (appUuid, folderRecordValue);
}

bool addToFolderRecord (const juce::String& appUuid, const juce::StringArray& folders)
{
    return addToRecord (appUuid, folderRecordValue, folders);
}

juce::StringArray readLinkRecord (const juce::String& appUuid)
{
    return readRecord (appUuid, linkRecordValue);
}

bool addToLinkRecord (const juce::String& appUuid, const juce::String& path)
{
    return addToRecord (appUuid, linkRecordValue, { path });
}

bool removeFromFolderRecord (const juce::String& appUuid, const juce::StringArray& folders)
{
    using namespace WindowsPlatform;

    auto entries = readFolderRecord (appUuid);
    const auto before = entries.size();

    for (const auto& folder : folders)
        entries.removeString (folder, true);

    const auto keyPath = getFolderRecordKeyPath (appUuid);

    if (entries.isEmpty() && readLinkRecord (appUuid).isEmpty())
        return deleteRegistryKey (RegistryHive::localMachine, keyPath) || (!openRegistryKey (RegistryHive::localMachine, keyPath) && getLastErrorText().isEmpty());

    return entries.size() == before || writeRecord (appUuid, folderRecordValue, entries);
}

juce::StringArray deepestFirst (const juce::StringArray& folders)
{
    juce::StringArray result;

    for (const auto& folder : folders)
    {
        const auto path = toBackslashes (folder).trimCharactersAtEnd ("\\");

        if (!result.contains (path, true))
            result.add (path);
    }

    const auto depth = [] (const juce::String& path)
    { return path.length() - path.removeCharacters ("\\").length(); };

    std::stable_sort (result.begin(), result.end(), [&depth] (const juce::String& a, const juce::String& b)
                      { return depth (a) > depth (b); });
    return result;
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
    writeRecordFiles (w, contents.recordFiles);
    writeLinks (w, contents.createdLinks);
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

    if (result.wasOk() && !writeWholeText (scriptFile, text))
        result = juce::Result::fail ("The uninstall script could not be written whole: " + WindowsPlatform::toWindowsPath (scriptFile));

    if (result.failed())
        scriptFile.deleteFile();

    return result;
}

juce::String toBackslashes (const juce::String& path)
{
    return path.replaceCharacter ('/', '\\');
}
