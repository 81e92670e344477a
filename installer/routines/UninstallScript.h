/*
    The uninstall script: a Windows batch file "Uninstall <AppName>.bat" that the installation
    worker writes next to the object that asks for it. Run by the user or through the uninstall
    registry entry, it elevates itself, ends the installed programs, runs the port-reset tool in
    its removal mode, deletes the installed files and the uninstall registry key, and removes
    the folders the installation created.

    Every text filled into the script (application name, paths, key path) is quoted for the place
    it goes: inside double quotes cmd takes everything but "%" literally, and "%" is doubled; in
    an unquoted echo "^ & | < >" get a caret. No line runs with delayed expansion, so "!" stays
    plain. What no quoting carries refuses the whole script: a double quote, a control
    character, a path off the drives or climbing with "..", and a typographic single quote in
    the script's own path (PowerShell reads U+2018 to U+201B as single quotes, and the script's
    path goes into a single-quoted string when it elevates itself). A quiet run ("--headless")
    does not stop at "pause".

    The script keeps, as comment lines, every folder the installations of this product created;
    writing it again (a reinstall) adds the folders recorded in the earlier script of the same
    name, since a reinstall finds them all in place. The script's folder is removed with all it
    holds only when it is among them; any other recorded folder is removed only when it is empty
    by then, so a folder that existed before (one the user chose) loses only the installed files
    and the script.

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

    /** The folders this installation created (they did not exist before it), every level of
        them. writeUninstallScript adds those an earlier script of the same name recorded. */
    juce::StringArray createdFolders;
};

/** A path as Windows itself writes it, with backslashes: the script and the uninstall entry
    both record paths so. */
juce::String toBackslashes (const juce::String& path);

/** "SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{<appUuid>}", letter case
    kept. */
juce::String getUninstallKeyPath (const juce::String& appUuid);

/** The script's file name: "Uninstall " + appName + ".bat". */
juce::String getUninstallScriptFileName (const juce::String& appName);

/** The script's text with "\n" line ends, or a failed result naming the first text that no
    quoting carries. */
juce::Result createUninstallScriptText (const UninstallScriptContents& contents, juce::String& text);

/** Writes the script (host file) with CR LF line ends, replacing an existing one completely
    through a temporary file beside it; the folders the existing one recorded are kept in the
    new one. When the contents are refused, or the write fails, an existing script of that name
    is deleted too, so no stale script gets registered. */
juce::Result writeUninstallScript (const juce::File& scriptFile, const UninstallScriptContents& contents);
