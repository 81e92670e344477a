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

    The script deletes the installed files and the shortcuts and links the installations of
    this product made (the Start Menu shortcut, the hub's legacy link; never one that was there
    before), then removes the folders they created, deepest first, each with a plain rmdir, so
    a folder that still holds anything (files the user put there, another product installed
    into it later) stays. It never removes a drive's root, a bare drive or a folder whose name
    ends in a dot or a space, and it leaves a shortcut or link that has become a folder, since
    del on a folder deletes the files in it.

    Which folders, shortcuts and links an installation created is kept in the installation's own
    record in the machine's registry (the folder record, writable by administrators only),
    written before they are made: a reinstall, or a run after an installation that was killed
    halfway, finds them in place but still knows them. The script lists the folders as comment
    lines for the reader; nothing reads those back, since a script's text is no proof of
    anything. A failed run takes the folders it removed out of the record again
    (removeFromFolderRecord).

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

    /** The folders this product's installations created (readFolderRecord), every level of
        them; the script removes those it may (see above) when they are empty. */
    juce::StringArray createdFolders;

    /** The shortcuts and links this product's installations made (readLinkRecord), deleted
        before the folders are removed; those no quoting carries are left out. */
    juce::StringArray createdLinks;

    /** Files the installation's records leave in its folders after the script is written (the
        uninstall entry's icon, hidden and read-only): deleted whatever their attributes. */
    juce::StringArray recordFiles;

    /** The folder record's key below HKLM (getFolderRecordKeyPath), deleted by the script; none
        when empty. */
    juce::String folderRecordKeyPath;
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
    through a temporary file beside it, and reads it back. When the contents are refused, or the
    script is not written whole (a full disk, a file-size limit), an existing script of that
    name is deleted too, so no stale or broken script gets registered. */
juce::Result writeUninstallScript (const juce::File& scriptFile, const UninstallScriptContents& contents);

/** The folder record's key: "SOFTWARE\WOW6432Node\Quorvane\Installed Folders\{<appUuid>}". */
juce::String getFolderRecordKeyPath (const juce::String& appUuid);

/** The folders the folder record of the product holds (Windows form); empty without one. */
juce::StringArray readFolderRecord (const juce::String& appUuid);

/** Adds folders to the product's folder record, before they are made. False when the record
    cannot be written, or a folder's name holds a line end (the record keeps one per line). */
bool addToFolderRecord (const juce::String& appUuid, const juce::StringArray& folders);

/** The shortcuts and links the product's record holds (Windows form); empty without one. */
juce::StringArray readLinkRecord (const juce::String& appUuid);

/** Adds a shortcut or link to the product's record, before it is made; false as
    addToFolderRecord. */
bool addToLinkRecord (const juce::String& appUuid, const juce::String& path);

/** Takes folders that are gone out of the product's record (letter case ignored), and deletes
    the record's key once it lists no folder and no link. Only for a record that no uninstall
    entry refers to: that entry's script deletes the record itself. True when the record was
    changed or had nothing to change. */
bool removeFromFolderRecord (const juce::String& appUuid, const juce::StringArray& folders);

/** The folders (Windows form, either slash) with backslashes, without repeats (letter case
    ignored), deepest first: a folder before the one holding it. */
juce::StringArray deepestFirst (const juce::StringArray& folders);
