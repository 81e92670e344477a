#include "SandboxTables.h"

#include "SaveInProgressFile.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

static juce::Result failure (const juce::String& what, int error)
{
    return juce::Result::fail (what + ": " + juce::String (std::strerror (error)));
}

/** Takes the lock, waiting waitMs at most. The wait is a blocking flock, which the system
    serves in turn, on a thread of its own: tries without blocking would hardly ever catch the
    lock free while another process changes the table again and again. When the time is up,
    that thread is left to its wait on a second descriptor of the same open file; it lets go of
    the lock at once should it still get it, and ends then. */
static bool lockWithin (int descriptor, int waitMs)
{
    if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
        return true;

    struct Wait
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool taken = false, givenUp = false;
    };

    const auto wait = std::make_shared<Wait>();
    const int waiting = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);

    if (waiting < 0)
        return false;

    std::thread ([wait, waiting]
                 {
                     int result;
                     while ((result = ::flock (waiting, LOCK_EX)) != 0 && errno == EINTR)
                     {
                     }

                     const std::lock_guard<std::mutex> guard (wait->mutex);

                     if (result == 0 && wait->givenUp)
                         ::flock (waiting, LOCK_UN);

                     ::close (waiting);
                     wait->taken = result == 0 && !wait->givenUp;
                     wait->ended.notify_all(); })
        .detach();

    std::unique_lock<std::mutex> guard (wait->mutex);

    if (wait->ended.wait_for (guard, std::chrono::milliseconds (waitMs), [&wait]
                              { return wait->taken; }))
        return true;

    wait->givenUp = true;
    return false;
}

ScopedTableFileLock::ScopedTableFileLock (const juce::File& tableFile)
{
    result = take (tableFile.getSiblingFile (tableFile.getFileName() + ".lock"));
}

juce::Result ScopedTableFileLock::take (const juce::File& lockFile)
{
    const auto path = lockFile.getFullPathName();

    if (auto checked = checkSandboxFile (lockFile); checked.failed())
        return checked;

    if (!makeFolder (lockFile.getParentDirectory()))
        return juce::Result::fail ("The folder of the lock file " + path + " could not be made");

    // Non-blocking, so that a fifo put at its place cannot hold the open itself.
    const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);

    if (fd < 0)
        return failure ("The lock file " + path + " could not be opened", errno);

    // Whoever else can open the lock file can hold its lock for ever.
    struct stat info;
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close (fd);
        return juce::Result::fail ("The lock file " + path + " is not a plain file of this user's own; the table was not changed");
    }

    // A lock file made by an earlier version may still be readable by others.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod (fd, S_IRUSR | S_IWUSR);

    if (!lockWithin (fd, tableLockWaitMs))
    {
        ::close (fd);
        return juce::Result::fail ("The lock file " + path + " stayed locked by another process for " + juce::String (tableLockWaitMs / 1000) + " seconds; the table was not changed");
    }

    descriptor = fd;
    return juce::Result::ok();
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
    if (checkSandboxFile (file).failed())
        return {};

    if (!file.existsAsFile())
        return fallback;

    juce::var parsed;
    if (juce::JSON::parse (file.loadFileAsString(), parsed).failed())
        return {};

    return parsed;
}

/** Whether a parsed table is of the same kind (array or object) as its empty form. */
static bool isSameKind (const juce::var& table, const juce::var& emptyTable)
{
    // An array counts as an object to juce::var: ask for the object itself.
    return emptyTable.isArray() ? table.isArray() : table.getDynamicObject() != nullptr;
}

/** A copy of a damaged table beside it, "<file>.damaged-<YYYYmmdd>-<HHMMSS>" ("-2", "-3" ... for
    further copies of the same second); an earlier copy of the same contents is used again, so
    every failed change of a table that stays damaged adds nothing. */
static juce::Result keepDamagedCopy (const juce::File& file, const juce::MemoryBlock& contents, juce::File& copy)
{
    const auto prefix = file.getFileName() + ".damaged-";
    juce::MemoryBlock earlier;

    for (const auto& kept : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix + "*"))
        if (kept.loadFileAsData (earlier) && earlier == contents)
            return (copy = kept, juce::Result::ok());

    const auto stamp = prefix + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    copy = file.getSiblingFile (stamp);

    for (int number = 2; copy.exists() || copy.isSymbolicLink(); ++number)
        copy = file.getSiblingFile (stamp + "-" + juce::String (number));

    return SaveInProgressFile::replace (copy, contents.getData(), contents.getSize());
}

juce::Result readTableForChange (const juce::File& file, const juce::var& fallback, juce::var& table)
{
    table = juce::var();

    if (auto checked = checkSandboxFile (file); checked.failed())
        return checked;

    if (!file.exists())
        return (table = fallback, juce::Result::ok());

    const auto path = file.getFullPathName();
    juce::MemoryBlock contents;

    if (!file.existsAsFile() || !file.loadFileAsData (contents))
        return juce::Result::fail ("The table " + path + " cannot be read; it was left as it is");

    juce::var parsed;
    if (juce::JSON::parse (contents.toString(), parsed).wasOk() && isSameKind (parsed, fallback))
        return (table = parsed, juce::Result::ok());

    juce::File copy;
    const auto kept = keepDamagedCopy (file, contents, copy);
    return juce::Result::fail ("The table " + path + " is damaged; it was left as it is" + (kept.wasOk() ? ", with a copy kept as " + copy.getFileName() : ", and no copy of it could be kept (" + kept.getErrorMessage() + ")"));
}

juce::Result writeTable (const juce::File& file, const juce::var& table)
{
    auto result = checkSandboxFile (file);

    if (result.wasOk() && !makeFolder (file.getParentDirectory()))
        result = juce::Result::fail ("its folder could not be made");

    if (result.wasOk())
    {
        // The formatter ends its lines the Windows way; the tables keep plain line feeds.
        const auto text = juce::JSON::toString (table).replace ("\r\n", "\n");
        result = SaveInProgressFile::replace (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    if (result.failed())
        return juce::Result::fail ("The table " + file.getFullPathName() + " could not be written: " + result.getErrorMessage());

    return result;
}

static thread_local juce::String lastError;

void setLastError (const juce::String& text)
{
    lastError = text;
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

namespace WindowsPlatform
{

juce::String getLastErrorText()
{
    return Internal::lastError;
}

} // namespace WindowsPlatform
