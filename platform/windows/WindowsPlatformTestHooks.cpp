#include "WindowsPlatformTestHooks.h"
#include "WindowsRegistryTable.h"
#include "internal/SandboxTables.h"

#include <cstdlib>

namespace WindowsPlatform::TestHooks
{

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* variableName, const char* value)
    : name (variableName)
{
    // getenv returns a pointer into the environment, which the setenv or unsetenv below may
    // invalidate, so the text is copied into the juce::String now.
    if (auto* existing = std::getenv (variableName))
    {
        previous = existing;
        hadPrevious = true;
    }

    if (value != nullptr)
        setenv (variableName, value, 1);
    else
        unsetenv (variableName);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    // Restores the earlier value, or removes the variable when there was none, so that a variable
    // set only by this object does not outlive it.
    if (hadPrevious)
        setenv (name.toRawUTF8(), previous.toRawUTF8(), 1);
    else
        unsetenv (name.toRawUTF8());
}

// Delegates to the other constructor with the system's temporary folder as the parent.
ScopedSandbox::ScopedSandbox()
    : ScopedSandbox (juce::File::getSpecialLocation (juce::File::tempDirectory))
{
}

namespace
{
    // A random name, so that test programs running at the same time never share a root.
    juce::File makeFreshRootIn (const juce::File& parentFolder)
    {
        for (;;)
        {
            // The name carries 64 random bits in hex. The loop only retries when a folder of that
            // name already exists.
            const auto candidate = parentFolder.getChildFile ("quorvane-windows-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

            if (!candidate.exists())
                return candidate;
        }
    }
} // namespace

ScopedSandbox::ScopedSandbox (const juce::File& parentFolder)
    : root (makeFreshRootIn (parentFolder))
{
    // The folder is made before the variable points at it.
    root.createDirectory();
    variable = std::make_unique<ScopedEnvironmentVariable> ("QUORVANE_WINDOWS_ROOT", root.getFullPathName().toRawUTF8());
    // Runs after the variable is set, so that it lays out this new root and not an earlier one.
    getSandboxRoot(); // lays out the fresh machine
}

ScopedSandbox::~ScopedSandbox()
{
    // The variable is restored before the folder is removed, so it never names a root that is
    // being deleted.
    variable.reset();

    // Read-only files keep their folder from being emptied by some tools; make all writable.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        entry.getFile().setReadOnly (false);

    root.deleteRecursively();
}

namespace
{
    // Builds the fault-list entry for a key as hive short name, a backslash and the normalised
    // path: HKCU with "\\Software\\\\App\\" gives "HKCU\Software\App". It must match faultEntry in
    // WindowsRegistry.cpp, because both sides lowercase their entry and compare the text.
    juce::String keyEntry (RegistryHive hive, const juce::String& keyPath)
    {
        return Internal::getHiveShortName (hive) + "\\" + Internal::normaliseKeyPath (keyPath);
    }

    // Maps a value type to the type name stored in the hive table. Both string and any value
    // outside the enum give REG_SZ.
    juce::String typeName (RegistryValueType type)
    {
        switch (type)
        {
            case RegistryValueType::dword:
                return "REG_DWORD";
            case RegistryValueType::binary:
                return "REG_BINARY";
            case RegistryValueType::string:
                break;
        }
        return "REG_SZ";
    }

    // Turns a stored value record back into a RegistryValue. A type name other than REG_DWORD or
    // REG_BINARY leaves the default string type with its data as text.
    RegistryValue toRegistryValue (const juce::var& record)
    {
        RegistryValue value;
        value.name = record["name"].toString();
        auto type = record["type"].toString();

        if (type == "REG_DWORD")
        {
            value.type = RegistryValueType::dword;
            value.data = static_cast<int> (record["data"]);
        }
        else if (type == "REG_BINARY")
        {
            value.type = RegistryValueType::binary;
            juce::MemoryBlock block;
            // Decodes the text written by toBase64Encoding in putRegistryValue. Only data stored
            // that way comes back as the same block.
            block.fromBase64Encoding (record["data"].toString());
            value.data = block;
        }
        else
        {
            value.data = record["data"].toString();
        }

        return value;
    }

    juce::File getProcessesFile()
    {
        return Internal::getSandboxFile ("processes.json");
    }
} // namespace

void setKnownFoldersFail (bool shouldFail)
{
    Internal::setFault ("knownFoldersFail", shouldFail);
}

void setOwnExecutableUnreadable (bool shouldBeUnreadable)
{
    Internal::setFault ("ownExecutableUnreadable", shouldBeUnreadable);
}

void failCreateRegistryKey (RegistryHive hive, const juce::String& keyPath)
{
    Internal::addFaultListEntry ("createRegistryKey", keyEntry (hive, keyPath));
}

void failOpenRegistryKey (RegistryHive hive, const juce::String& keyPath)
{
    Internal::addFaultListEntry ("openRegistryKey", keyEntry (hive, keyPath));
}

// The value name follows two backslashes, not one, so it cannot be confused with a subkey. For
// example, HKCU, "Software\App" and "Path" give "HKCU\Software\App\\Path", the form
// setRegistryString checks.
void failSetRegistryValue (RegistryHive hive, const juce::String& keyPath, const juce::String& valueName)
{
    Internal::addFaultListEntry ("setRegistryValue", keyEntry (hive, keyPath) + "\\\\" + valueName);
}

// Deletes faults.json, which removes every boolean switch and every list entry at once.
void clearFailures()
{
    Internal::clearFaults();
}

// A hive that cannot be read has no keys, so this returns false for it.
bool registryKeyExists (RegistryHive hive, const juce::String& keyPath)
{
    return RegistryTable (hive).findKey (keyPath) != nullptr;
}

juce::Array<RegistryValue> getRegistryValues (RegistryHive hive, const juce::String& keyPath)
{
    RegistryTable table (hive);
    juce::Array<RegistryValue> result;

    if (auto* key = table.findKey (keyPath))
        if (auto* values = (*key)["values"].getArray())
            for (auto& record : *values)
                result.add (toRegistryValue (record));

    return result;
}

void putRegistryValue (RegistryHive hive, const juce::String& keyPath, const RegistryValue& value)
{
    // A MemoryBlock cannot be written as JSON, so binary data is stored as base64 text. Other data
    // is stored as given, without checking it against value.type.
    auto data = value.data;

    if (auto* block = value.data.getBinaryData())
        data = block->toBase64Encoding();

    // Goes straight to RegistryTable::change rather than createRegistryKey, so the failure
    // switches do not apply. Missing parent keys are created, and the hive is written back because
    // the change returns ok.
    RegistryTable::change (hive, [&] (RegistryTable& table)
                           {
                               RegistryTable::setValue (table.createKey (keyPath), value.name, typeName (value.type), data);
                               return juce::Result::ok(); });
}

void setProcesses (const juce::Array<ProcessEntry>& processes)
{
    juce::Array<juce::var> table;
    for (auto& process : processes)
    {
        auto* record = new juce::DynamicObject();
        record->setProperty ("name", process.name);
        // Stored as int64 because juce::var holds only signed integers. Cast to int instead, an id
        // such as 3000000000 would come back negative.
        record->setProperty ("id", static_cast<juce::int64> (process.id));
        record->setProperty ("survivesTermination", process.survivesTermination);
        record->setProperty ("canOpen", process.canOpen);
        table.add (juce::var (record));
    }

    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    // Replaces the whole file without reading it first, so this also makes the table readable
    // again after makeProcessListUnreadable.
    Internal::writeTable (getProcessesFile(), table);
}

juce::Array<ProcessEntry> getProcesses()
{
    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    juce::Array<ProcessEntry> result;

    juce::var table;
    // A missing file gives the empty array. A file that cannot be read leaves table undefined, so
    // getArray is null and the result is empty.
    Internal::readTable (getProcessesFile(), juce::Array<juce::var>(), table);
    if (auto* records = table.getArray())
        for (auto& record : *records)
            result.add ({ record["name"].toString(), static_cast<juce::uint32> (static_cast<juce::int64> (record["id"])),
                          static_cast<bool> (record["survivesTermination"]),
                          !record.hasProperty ("canOpen") || static_cast<bool> (record["canOpen"]) });

    return result;
}

void makeProcessListUnreadable()
{
    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    // This text is not JSON, so every later read reports the table as damaged and
    // enumerateProcesses returns false.
    getProcessesFile().replaceWithText ("this is not a process table");
}

juce::Array<ShellExecuteRequest> getShellExecuteRequests()
{
    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    juce::Array<ShellExecuteRequest> result;

    juce::var table;
    // A missing file gives an empty list. Each record's showCommand is read as an int.
    Internal::readTable (Internal::getSandboxFile ("shell-execute.json"), juce::Array<juce::var>(), table);
    if (auto* requests = table.getArray())
        for (auto& record : *requests)
            result.add ({ record["verb"].toString(), juce::File (record["file"].toString()),
                          record["parameters"].toString(), static_cast<int> (record["showCommand"]) });

    return result;
}

} // namespace WindowsPlatform::TestHooks
