#include "SandboxTables.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace WindowsPlatform::Internal
{

std::recursive_mutex& getTableLock()
{
    static std::recursive_mutex lock;
    return lock;
}

/** Whether the folder exists, making it when missing. Another process may make it at the same
    moment, which fails the mkdir but leaves the folder there. */
static bool makeFolder (const juce::File& folder)
{
    return folder.createDirectory().wasOk() || folder.isDirectory();
}

ScopedTableFileLock::ScopedTableFileLock (const juce::File& tableFile)
{
    const auto lockFile = tableFile.getSiblingFile (tableFile.getFileName() + ".lock");

    if (!makeFolder (lockFile.getParentDirectory()))
        return;

    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);

    if (descriptor < 0)
        return;

    int result;

    do
        result = ::flock (descriptor, LOCK_EX);
    while (result != 0 && errno == EINTR);

    if (result != 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
}

ScopedTableFileLock::~ScopedTableFileLock()
{
    // Closing the only descriptor of the lock file releases the lock.
    if (descriptor >= 0)
        ::close (descriptor);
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
    if (!makeFolder (file.getParentDirectory()))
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
