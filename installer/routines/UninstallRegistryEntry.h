/*
    The uninstall registry entry: one key below HKLM's uninstall key, named after the manifest's
    AppUuid, that lists the installed product among Windows' installed programs with its name,
    version, publisher, links, folders, size, icon and uninstall commands.

    writeUninstallRegistryEntry writes the values in a fixed order and stops at the first
    failure, reporting exactly one error text. Every program path it stores is quoted.

    Free functions without state; the installation worker calls them on its thread.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

struct UninstallEntry
{
    juce::String displayName;     // manifest AppName
    juce::String displayVersion;  // manifest AppVersion
    juce::String appUuid;         // manifest AppUuid: the key's name between braces
    juce::String publisher;       // manifest CompanyName
    juce::File installLocation;   // the main folder (host file); "icon.ico" is written into it
    juce::StringArray extraPaths; // files extracted outside the main folder (Windows form, either slash)
    juce::String uninstallerPath; // the uninstaller or the uninstall script (Windows form, either slash)
    juce::String webLink;         // manifest WebLink
    const void* iconData = nullptr;
    int iconSize = 0;
};

/** The command that runs the uninstaller, its program path quoted: a ".bat" (exactly that
    letter case) runs through cmd.exe as cmd.exe /C ""<path>"", which cmd turns into "<path>"
    whatever the path holds; any other file is "<path>". The quiet command appends
    " --headless". */
juce::String getUninstallCommand (const juce::String& uninstallerPath);

/** Writes the entry. False, after one call of onError (when set) with the error text, at the
    first step that fails; the values written before it stay. An uninstaller path the command
    cannot carry (a double quote, a control character, or "%" in a ".bat" of any letter case,
    which cmd expands) fails before anything is written. */
bool writeUninstallRegistryEntry (const UninstallEntry& entry, const std::function<void (const juce::String&)>& onError);

/** Whether the product has an uninstall entry (getUninstallKeyPath), whole or not: its script
    acts on the product's folder record, which then stays whole. */
bool hasUninstallEntry (const juce::String& appUuid);

/** Opens HKLM\keyPath for all access and sets a text value; false when either step fails. */
bool setRegistryValue (const juce::String& keyPath, const juce::String& valueName, const juce::String& text);
