#include "SandboxTables.h"

#include "DamagedCopies.h"
#include "HeldFolder.h"
#include "SaveInProgressFile.h"

#include <cerrno>
#include <condition_variable>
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
        return HeldFolder::failure ("The lock file " + path + " could not be opened", errno);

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

namespace
{
    enum class TableFile
    {
        missing,
        read,
        refused
    };

    /** The one checked read of a table file, in its folder held open (see HeldFolder): never
        through a link, never waiting for a writer (a pipe), a plain file of at most maxTableBytes
        only; `why` says why it was refused. Only a table that is not there is missing: a
        folder that is there but cannot be used (no permission, no descriptor left, something
        else in its place), or an entry that cannot be looked at, may well hold it. */
    TableFile readTableFile (const HeldFolder& folder, const juce::String& name, juce::MemoryBlock& contents, juce::Result& why)
    {
        struct stat info;

        if (!folder.getInfo (name, info, HeldFolder::Links::notFollowed, why))
            return why.wasOk() ? TableFile::missing : TableFile::refused;

        why = folder.read (name, contents, HeldFolder::Links::notFollowed, maxTableBytes);
        return why.wasOk() ? TableFile::read : TableFile::refused;
    }
} // namespace

/** Whether a parsed table is of the same kind (array or object) as its empty form. */
static bool isSameKind (const juce::var& table, const juce::var& emptyTable)
{
    // An array counts as an object to juce::var: ask for the object itself.
    return emptyTable.isArray() ? table.isArray() : table.getDynamicObject() != nullptr;
}

namespace
{
    /** A table read in its folder held open: the table (the fallback when missing), or why it
        cannot be used, naming it. `damaged` is set for contents that were read but are no
        table of the fallback's kind; they are left in `contents`. */
    juce::Result readAndParse (const HeldFolder& folder, const juce::File& file, const juce::var& fallback, juce::var& table, juce::MemoryBlock& contents, bool& damaged)
    {
        const auto path = file.getFullPathName();
        auto why = juce::Result::ok();
        table = juce::var();
        damaged = false;

        switch (readTableFile (folder, file.getFileName(), contents, why))
        {
            case TableFile::missing:
                return (table = fallback, juce::Result::ok());
            case TableFile::refused:
                return juce::Result::fail ("The table " + path + " cannot be read (it " + why.getErrorMessage() + "); it was left as it is");
            case TableFile::read:
                break;
        }

        juce::var parsed;
        if (juce::JSON::parse (contents.toString(), parsed).wasOk() && isSameKind (parsed, fallback))
            return (table = parsed, juce::Result::ok());

        damaged = true;
        return juce::Result::fail ("The table " + path + " is damaged; it was left as it is");
    }

    /** The table as JSON text with "\n" line ends, in one pass. The formatter ends its lines
        the Windows way, and never puts a raw carriage return inside a string (it escapes it),
        so every one it writes belongs to a line end. */
    juce::MemoryBlock formatTable (const juce::var& table)
    {
        juce::MemoryOutputStream formatted;
        juce::JSON::writeToStream (formatted, table);

        const auto* text = static_cast<const char*> (formatted.getData());
        juce::MemoryBlock lines (formatted.getDataSize());
        auto* out = static_cast<char*> (lines.getData());
        size_t numBytes = 0;

        for (size_t i = 0; i < formatted.getDataSize(); ++i)
            if (text[i] != '\r')
                out[numBytes++] = text[i];

        lines.setSize (numBytes);
        return lines;
    }
} // namespace

/** readTable, which for a change also keeps a damaged table aside. */
static juce::Result readTableKeepingDamage (const juce::File& file, const juce::var& fallback, juce::var& table, bool keepDamaged)
{
    table = juce::var();

    if (auto checked = checkSandboxFile (file); checked.failed())
        return checked;

    const HeldFolder folder (file.getParentDirectory());
    juce::MemoryBlock contents;
    bool damaged;
    const auto read = readAndParse (folder, file, fallback, table, contents, damaged);

    if (!damaged || !keepDamaged)
        return read;

    // Once for the same damaged contents, however many changes are refused meanwhile.
    juce::String copy;
    const auto kept = DamagedCopies::keep (folder, file.getFileName(), contents, maxTableBytes, copy);
    return juce::Result::fail (read.getErrorMessage() + (copy.isNotEmpty() ? ", with a copy kept as " + copy : ", and no copy of it could be kept") + (kept.failed() ? " (" + kept.getErrorMessage() + ")" : juce::String()));
}

juce::Result readTable (const juce::File& file, const juce::var& fallback, juce::var& table)
{
    return readTableKeepingDamage (file, fallback, table, false);
}

juce::Result readTableForChange (const juce::File& file, const juce::var& fallback, juce::var& table)
{
    return readTableKeepingDamage (file, fallback, table, true);
}

juce::Result writeTable (const juce::File& file, const juce::var& table)
{
    auto result = checkSandboxFile (file);
    const auto text = formatTable (table);

    // A table that no read would take could never be changed again.
    if (result.wasOk() && text.getSize() > maxTableBytes)
        result = juce::Result::fail ("it would hold " + juce::String ((juce::uint64) text.getSize()) + " bytes, more than the " + juce::String ((juce::uint64) maxTableBytes) + " a table may hold; it was left as it is");

    if (result.wasOk() && !makeFolder (file.getParentDirectory()))
        result = juce::Result::fail ("its folder could not be made");

    if (result.wasOk())
    {
        const HeldFolder folder (file.getParentDirectory());

        // A change killed half-way leaves its copy behind; the next change takes it away.
        SaveInProgressFile::removeAbandonedCopies (folder, file.getFileName());
        result = SaveInProgressFile::replace (folder, file.getFileName(), text.getData(), text.getSize());
    }

    if (result.failed())
        return juce::Result::fail ("The table " + file.getFullPathName() + " could not be written: " + result.getErrorMessage());

    return result;
}

juce::Result changeTable (const juce::File& file, const juce::var& emptyTable, const std::function<juce::Result (juce::var& table)>& change)
{
    const std::lock_guard<std::recursive_mutex> guard (getTableLock());
    const ScopedTableFileLock fileLock (file);
    auto result = fileLock.getResult();
    juce::var table;

    if (result.wasOk())
        result = readTableForChange (file, emptyTable, table);

    if (result.wasOk())
        result = change (table);

    if (result.wasOk())
        result = writeTable (file, table);

    setLastError (result.getErrorMessage());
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

static juce::var noFaults()
{
    return juce::var (new juce::DynamicObject());
}

/** The switches; a switches file that cannot be read sets the reason for getLastErrorText. */
static juce::Result readFaults (juce::var& faults)
{
    const auto read = readTable (getFaultsFile(), noFaults(), faults);

    if (read.failed())
        setLastError (read.getErrorMessage());

    return read;
}

bool isFaultSet (const juce::String& name)
{
    std::lock_guard<std::recursive_mutex> guard (getTableLock());
    juce::var faults;
    return readFaults (faults).failed() || static_cast<bool> (faults[juce::Identifier (name)]);
}

bool faultListContains (const juce::String& listName, const juce::String& entry)
{
    std::lock_guard<std::recursive_mutex> guard (getTableLock());
    juce::var faults;

    if (readFaults (faults).failed())
        return true;

    auto* list = faults[juce::Identifier (listName)].getArray();

    if (list == nullptr || !list->contains (entry.toLowerCase()))
        return false;

    setLastError ({});
    return true;
}

void setFault (const juce::String& name, bool on)
{
    changeTable (getFaultsFile(), noFaults(), [&name, on] (juce::var& faults)
                 {
                     faults.getDynamicObject()->setProperty (name, on);
                     return juce::Result::ok(); });
}

void addFaultListEntry (const juce::String& listName, const juce::String& entry)
{
    changeTable (getFaultsFile(), noFaults(), [&listName, &entry] (juce::var& faults)
                 {
                     auto list = faults[juce::Identifier (listName)];
                     if (!list.isArray())
                         list = juce::Array<juce::var>();

                     list.append (entry.toLowerCase());
                     faults.getDynamicObject()->setProperty (listName, list);
                     return juce::Result::ok(); });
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
