#include "SandboxTables.h"

namespace WindowsPlatform::Internal
{

std::recursive_mutex& getTableLock()
{
    static std::recursive_mutex lock;
    return lock;
}

juce::File getSandboxFile (const juce::String& relativePath)
{
    return getSandboxRoot().getChildFile (relativePath);
}

juce::var readTable (const juce::File& file, const juce::var& fallback)
{
    if (!file.existsAsFile())
        return fallback;

    juce::var parsed;
    if (juce::JSON::parse (file.loadFileAsString(), parsed).failed())
        return {};

    return parsed;
}

bool writeTable (const juce::File& file, const juce::var& table)
{
    if (!file.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (juce::JSON::toString (table), false, false, "\n") && temporary.overwriteTargetFileWithTemporary();
}

static juce::File getFaultsFile()
{
    return getSandboxFile ("faults.json");
}

static juce::var readFaults()
{
    auto faults = readTable (getFaultsFile(), {});
    return faults.isObject() ? faults : juce::var (new juce::DynamicObject());
}

bool isFaultSet (const juce::String& name)
{
    std::lock_guard<std::recursive_mutex> guard (getTableLock());
    return static_cast<bool> (readFaults()[juce::Identifier (name)]);
}

bool faultListContains (const juce::String& listName, const juce::String& entry)
{
    std::lock_guard<std::recursive_mutex> guard (getTableLock());
    auto faults = readFaults();
    if (auto* list = faults[juce::Identifier (listName)].getArray())
        return list->contains (entry.toLowerCase());

    return false;
}

void setFault (const juce::String& name, bool on)
{
    std::lock_guard<std::recursive_mutex> guard (getTableLock());
    auto faults = readFaults();
    faults.getDynamicObject()->setProperty (name, on);
    writeTable (getFaultsFile(), faults);
}

void addFaultListEntry (const juce::String& listName, const juce::String& entry)
{
    std::lock_guard<std::recursive_mutex> guard (getTableLock());
    auto faults = readFaults();
    auto list = faults[juce::Identifier (listName)];
    if (!list.isArray())
        list = juce::Array<juce::var>();

    list.append (entry.toLowerCase());
    faults.getDynamicObject()->setProperty (listName, list);
    writeTable (getFaultsFile(), faults);
}

void clearFaults()
{
    std::lock_guard<std::recursive_mutex> guard (getTableLock());
    getFaultsFile().deleteFile();
}

juce::String getHiveShortName (RegistryHive hive)
{
    return hive == RegistryHive::localMachine ? "HKLM" : "HKCU";
}

juce::String normaliseKeyPath (const juce::String& keyPath)
{
    auto parts = juce::StringArray::fromTokens (keyPath, "\\", "");
    parts.removeEmptyStrings();
    return parts.joinIntoString ("\\");
}

} // namespace WindowsPlatform::Internal
