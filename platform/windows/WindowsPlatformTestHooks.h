#pragma once

// Test-only controls of the Windows stand-in: a sandbox of the test's own, switches that make
// calls fail, and readers and writers of the sandbox's records. Every switch is stored in the
// sandbox (faults.json), so a program the test starts with the same sandbox root sees it too.
// Never included by product code.

#include "WindowsPlatform.h"

namespace WindowsPlatform::TestHooks
{

/** Sets an environment variable while it lives (unset when value is null), then restores it. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* name, const char* value);
    ~ScopedEnvironmentVariable();

private:
    juce::String name, previous;
    bool hadPrevious = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};

/** A fresh temporary sandbox root, laid out as a fresh machine, pointed at by
    $QUORVANE_WINDOWS_ROOT while it lives; deleted afterwards. */
class ScopedSandbox
{
public:
    ScopedSandbox();

    /** The root made inside parentFolder instead of the temporary folder, so that a test can
        see everything written beside the sandbox as well. */
    explicit ScopedSandbox (const juce::File& parentFolder);
    ~ScopedSandbox();

    juce::File getRoot() const { return root; }

    /** The host folder of drive C. */
    juce::File getDrive() const { return root.getChildFile ("C"); }

private:
    juce::File root;
    std::unique_ptr<ScopedEnvironmentVariable> variable;

    JUCE_DECLARE_NON_COPYABLE (ScopedSandbox)
};

//==============================================================================
// Failure switches (kept in the current sandbox)

/** Makes getKnownFolderPath return "" for every folder. */
void setKnownFoldersFail (bool shouldFail);

/** Makes getOwnExecutableFile return juce::File(). */
void setOwnExecutableUnreadable (bool shouldBeUnreadable);

/** Makes createRegistryKey fail for this key (letter case ignored). */
void failCreateRegistryKey (RegistryHive hive, const juce::String& keyPath);

/** Makes openRegistryKey fail for this key. */
void failOpenRegistryKey (RegistryHive hive, const juce::String& keyPath);

/** Makes setRegistryString fail for this value of this key. */
void failSetRegistryValue (RegistryHive hive, const juce::String& keyPath, const juce::String& valueName);

/** Clears every switch above. */
void clearFailures();

//==============================================================================
// Registry records

enum class RegistryValueType
{
    string, // REG_SZ
    dword,  // REG_DWORD
    binary  // REG_BINARY
};

struct RegistryValue
{
    juce::String name;
    RegistryValueType type = RegistryValueType::string;
    juce::var data; // text for string, int for dword, a juce::MemoryBlock for binary

    bool operator== (const RegistryValue& other) const
    {
        return name == other.name && type == other.type && data == other.data;
    }
};

/** Whether the key exists (letter case ignored). */
bool registryKeyExists (RegistryHive hive, const juce::String& keyPath);

/** The key's values in the order they were first written; empty for a missing key. */
juce::Array<RegistryValue> getRegistryValues (RegistryHive hive, const juce::String& keyPath);

/** Writes a value of any type, creating the key and its parents; bypasses the switches. */
void putRegistryValue (RegistryHive hive, const juce::String& keyPath, const RegistryValue& value);

//==============================================================================
// Processes

struct ProcessEntry
{
    juce::String name; // base name of its first module
    juce::uint32 id = 0;
    bool survivesTermination = false; // TerminateProcess fails for it
    bool canOpen = true;              // OpenProcess fails for it: it is neither seen nor ended
};

/** Replaces the process table. */
void setProcesses (const juce::Array<ProcessEntry>& processes);

/** The process table as it is now. */
juce::Array<ProcessEntry> getProcesses();

/** Makes the process table unreadable (EnumProcesses fails) until setProcesses. */
void makeProcessListUnreadable();

//==============================================================================
// Elevation requests

/** Every shellExecute request made in this sandbox, oldest first. */
juce::Array<ShellExecuteRequest> getShellExecuteRequests();

} // namespace WindowsPlatform::TestHooks
