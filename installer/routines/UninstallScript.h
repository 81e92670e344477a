/*
    The uninstall script: a Windows batch file "Uninstall <AppName>.bat" that the installation
    worker writes next to the object that asks for it. Run by the user or through the uninstall
    registry entry, it elevates itself, ends the installed programs, runs the port-reset tool in
    its removal mode, deletes the installed files and the uninstall registry key, and removes
    the folders the installation created.

    Every text filled into the script (application name, paths, key path) is checked against a
    safe set of characters first; a text outside it refuses the whole script, so nothing from a
    manifest or a chosen folder can add a command. A quiet run ("--headless") does not stop at
    "pause". Folders are removed only when the installation created them; a folder that existed
    before (one the user chose) loses only the installed files and the script.

    Free functions without state; the worker thread calls them.
*/

#pragma once

#include <juce_core/juce_core.h>

/** What the script is made from. Paths are in Windows form ("C:\..." or "C:/..."). */
struct UninstallScriptContents
{
    /** The manifest's AppName, shown in the script's title line. */
    juce::String appName;

    /** The installed files: the main executable first, then the files outside the main folder. */
    juce::StringArray files;

    /** The uninstall registry key below HKLM (getUninstallKeyPath). */
    juce::String keyPath;

    /** The folder that holds the script. */
    juce::String scriptFolder;

    /** The folders the installation created (they did not exist before it). The script folder
        is removed with all it holds only when it is one of them; any other listed folder is
        removed only when it is empty by then. */
    juce::StringArray createdFolders;
};

/** "SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{<appUuid>}", letter case
    kept. */
juce::String getUninstallKeyPath (const juce::String& appUuid);

/** The script's file name: "Uninstall " + appName + ".bat". */
juce::String getUninstallScriptFileName (const juce::String& appName);

/** The script's text with "\n" line ends, or a failed result naming the first text that is not
    in the safe set. */
juce::Result createUninstallScriptText (const UninstallScriptContents& contents, juce::String& text);

/** Writes the script (host file) with CR LF line ends, replacing an existing one completely
    through a temporary file beside it. When the contents are refused, or the write fails, an
    existing script of that name is deleted too, so no stale script gets registered. */
juce::Result writeUninstallScript (const juce::File& scriptFile, const UninstallScriptContents& contents);
