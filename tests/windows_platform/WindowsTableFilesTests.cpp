// The stand-in's own table files (registry hives, attributes.json) against what another user or a
// broken disk leaves in the sandbox: damaged tables, lock files of someone else's or held for
// ever, and links that lead out of the sandbox. A change either goes through or fails with an
// error naming the file, and leaves every table as it was.

#include "ForkedStep.h"
#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace WindowsPlatform;

namespace
{
// Each test gets its own sandbox, and the helpers below name files relative to its root.
class WindowsTableFilesTest : public ::testing::Test
{
protected:
    TestHooks::ScopedSandbox sandbox;

    juce::File file (const juce::String& relativePath) const { return sandbox.getRoot().getChildFile (relativePath); }

    juce::File hive() const { return file ("registry/HKLM.json"); }
    // The lock of a table is a file beside it named after the table with ".lock" added.
    juce::File hiveLock() const { return file ("registry/HKLM.json.lock"); }

    /** A file on drive C to mark hidden. */
    juce::File icon() const
    {
        // The icon is rewritten on each call, so every caller gets an existing file on drive C.
        const auto icon = sandbox.getDrive().getChildFile ("Program Files/icon.ico");
        icon.replaceWithText ("icon");
        return icon;
    }
};

/** A change of each table, as the installer makes it: false when it was refused. */
struct TableChange
{
    const char* table; // relative to the sandbox root
    // Takes the icon so the attributes change has a file to mark; the hive change ignores it.
    std::function<bool (const juce::File& icon)> change;
};

const TableChange hiveChange{ "registry/HKLM.json", [] (const juce::File&)
                              { return createRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Quorvane"); } };

const TableChange attributesChange{ "attributes.json", [] (const juce::File& icon)
                                    { return setFileAttributes (icon, fileAttributeHidden); } };

juce::Array<juce::File> damagedCopiesOf (const juce::File& table)
{
    // Searches only the table's own folder for copies named after the table with ".damaged-" and a
    // suffix.
    return table.getParentDirectory().findChildFiles (juce::File::findFiles, false, table.getFileName() + ".damaged-*");
}

/** A process of its own that holds an exclusive lock on the (existing) file until this goes. */
class LockHeldElsewhere
{
public:
    // A pipe carries one byte from the child back to this process, so the constructor returns only
    // after the child has either taken the lock or failed to.
    explicit LockHeldElsewhere (const juce::File& lockFile)
    {
        int ready[2];

        // If the pipe cannot be made, no child is started and isHeld stays false.
        if (::pipe (ready) != 0)
            return;

        // The child opens without O_CREAT, so the lock file must already exist. flock then holds
        // the lock for as long as the child lives. The child then waits in pause until the
        // destructor kills it.
        holder = fork();

        if (holder == 0)
        {
            const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY);
            const char held = fd >= 0 && ::flock (fd, LOCK_EX) == 0 ? 'y' : 'n';
            [[maybe_unused]] const auto written = ::write (ready[1], &held, 1);

            for (;;)
                ::pause();
        }

        char held = 0;
        // A failed fork (holder of -1) skips the read, and the object reports that it holds no
        // lock.
        locked = holder > 0 && ::read (ready[0], &held, 1) == 1 && held == 'y';
        ::close (ready[0]);
        ::close (ready[1]);
    }

    // SIGKILL ends the child, which closes its descriptor and releases the flock; waitpid reaps it
    // so no zombie is left.
    ~LockHeldElsewhere()
    {
        if (holder > 0)
        {
            ::kill (holder, SIGKILL);
            ::waitpid (holder, nullptr, 0);
        }
    }

    bool isHeld() const { return locked; }

private:
    pid_t holder = -1;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (LockHeldElsewhere)
};

// lstat describes a link itself rather than its target. The result is the permission bits, or -1
// when the file cannot be examined.
int permissionsOf (const juce::File& f)
{
    struct stat info;
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
} // namespace

TEST_F (WindowsTableFilesTest, ADamagedTableIsNeverReplacedAndACopyIsKeptOnce)
{
    // The cases cover text cut off mid-string, JSON of the wrong shape and an empty file. Each
    // kind of table must be a list for a hive and an object for attributes.
    const struct
    {
        const char* name;
        const TableChange& change;
        const char* contents;
    } cases[] = {
        { "a hive cut short in a string", hiveChange, "[{\"path\": \"SOFTWARE\\\\Vendor\", \"values\": [{\"name\": \"Displ" },
        { "a hive that is not a list of keys", hiveChange, "{\"path\": \"SOFTWARE\"}" },
        { "an empty hive", hiveChange, "" },
        { "an attributes table cut short", attributesChange, "{\"c:\\\\program files\\\\old.ico\": 12" },
        { "an attributes table that is not an object", attributesChange, "[1, 2]" },
    };

    for (const auto& c : cases)
    {
        // Each case makes a nested sandbox, and the calls below act on its paths, as the
        // expectations on own's paths show.
        TestHooks::ScopedSandbox own;
        const auto table = own.getRoot().getChildFile (c.change.table);
        ASSERT_TRUE (table.getParentDirectory().createDirectory());
        ASSERT_TRUE (table.replaceWithText (c.contents));
        const auto iconFile = own.getDrive().getChildFile ("icon.ico");
        ASSERT_TRUE (iconFile.replaceWithText ("icon"));

        // The refusal must name the damaged table, and the table must not be rewritten.
        EXPECT_FALSE (c.change.change (iconFile)) << c.name;
        EXPECT_TRUE (getLastErrorText().contains (table.getFullPathName())) << c.name << ": " << getLastErrorText();
        EXPECT_EQ (table.loadFileAsString(), juce::String (c.contents)) << c.name << ": the table stays byte for byte";

        // A second refusal of the same content keeps a single copy, and the error then names that
        // copy.
        EXPECT_FALSE (c.change.change (iconFile)) << c.name << ": a second change is refused too";
        const auto copies = damagedCopiesOf (table);
        ASSERT_EQ (copies.size(), 1) << c.name << ": one copy for the same damage";
        EXPECT_EQ (copies[0].loadFileAsString(), juce::String (c.contents)) << c.name;
        EXPECT_TRUE (getLastErrorText().contains (copies[0].getFileName())) << c.name << ": " << getLastErrorText();
    }
}

TEST_F (WindowsTableFilesTest, LockFilesAreOpenOnlyToTheirOwner)
{
    ASSERT_TRUE (hiveLock().getParentDirectory().createDirectory());
    ASSERT_TRUE (hiveLock().replaceWithText (""));
    // The lock file is made beforehand with mode 0644, so the tests can see whether the change
    // narrows it.
    ASSERT_EQ (::chmod (hiveLock().getFullPathName().toRawUTF8(), 0644), 0);

    // The change goes through despite the loose mode and leaves the lock at 0600, as a new lock
    // file also is.
    ASSERT_TRUE (createRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Quorvane")) << getLastErrorText();
    ASSERT_TRUE (setFileAttributes (icon(), fileAttributeHidden)) << getLastErrorText();

    EXPECT_EQ (permissionsOf (hiveLock()), 0600) << "a lock file made earlier for everyone to read is closed";
    EXPECT_EQ (permissionsOf (file ("attributes.json.lock")), 0600) << "a new lock file is made for its owner only";
}

TEST_F (WindowsTableFilesTest, ALockFileThatIsNotAPlainFileOfOurOwnIsRefused)
{
    const auto outside = sandbox.getRoot().getSiblingFile (sandbox.getRoot().getFileName() + "-outside");
    ASSERT_TRUE (outside.replaceWithText ("someone else's"));

    // Each case puts something other than a plain file owned by this user at the lock path: a file
    // owned by uid 4242, a fifo, a folder, or a link to a file outside the root.
    const struct
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
    } cases[] = {
        { "a file of another user", [] (const juce::File& f)
          { return f.replaceWithText ("") && ::chown (f.getFullPathName().toRawUTF8(), 4242, 4242) == 0; } },
        { "a fifo", [] (const juce::File& f)
          { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0666) == 0; } },
        { "a folder", [] (const juce::File& f)
          { return f.createDirectory().wasOk(); } },
        { "a link to a file outside", [&outside] (const juce::File& f)
          { return outside.createSymbolicLink (f, false); } },
    };

    for (const auto& c : cases)
    {
        TestHooks::ScopedSandbox own;
        const auto lock = own.getRoot().getChildFile ("registry/HKLM.json.lock");
        ASSERT_TRUE (lock.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make (lock)) << c.name;

        // The change is refused with the lock's path named, and the hive is never created.
        EXPECT_FALSE (hiveChange.change ({})) << c.name;
        EXPECT_TRUE (getLastErrorText().contains (lock.getFullPathName())) << c.name << ": " << getLastErrorText();
        EXPECT_FALSE (own.getRoot().getChildFile ("registry/HKLM.json").exists()) << c.name;
    }

    // The outside file still holds its text, so nothing was written through the link.
    EXPECT_EQ (outside.loadFileAsString(), "someone else's");
    outside.deleteFile();
}

TEST_F (WindowsTableFilesTest, ALockHeldForEverEndsTheChangeWithAnErrorInsteadOfWaiting)
{
    // The hive exists with one key before the lock is taken, so the test can check it stays byte
    // for byte.
    ASSERT_TRUE (createRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Vendor"));
    const auto before = hive().loadFileAsString();

    // Another process opens the lock file and never lets go.
    const LockHeldElsewhere holder (hiveLock());
    ASSERT_TRUE (holder.isHeld());

    // The change runs through runForkedStep, and its report, the outcome and the last error joined
    // by "|", is compared whole.
    const auto report = quorvanetest::runForkedStep ([]
                                                     {
        const auto changed = hiveChange.change ({});
        return (juce::String (changed ? "changed" : "refused") + "|" + getLastErrorText()).toStdString(); },
                                                     30000);

    // The error reports a 5-second wait, so the change gives up on a held lock rather than
    // blocking.
    EXPECT_EQ (report, "refused|The lock file " + hiveLock().getFullPathName().toStdString() + " stayed locked by another process for 5 seconds; the table was not changed");
    EXPECT_EQ (hive().loadFileAsString(), before);
}

TEST_F (WindowsTableFilesTest, ATableBehindALinkIsNeitherReadNorWritten)
{
    // The outside folder is a sibling of the root, so any file written there has left the sandbox.
    const auto outside = sandbox.getRoot().getSiblingFile (sandbox.getRoot().getFileName() + "-outside");
    ASSERT_TRUE (outside.createDirectory());

    const struct
    {
        const char* name;
        const TableChange& change;
        const char* link;   // relative to the sandbox root
        const char* target; // relative to the outside folder
    } cases[] = {
        { "the registry folder", hiveChange, "registry", "" },
        { "the hive", hiveChange, "registry/HKLM.json", "HKLM.json" },
        { "the attributes table", attributesChange, "attributes.json", "attributes.json" },
    };

    for (const auto& c : cases)
    {
        TestHooks::ScopedSandbox own;
        const auto link = own.getRoot().getChildFile (c.link);
        const auto target = outside.getChildFile (c.target);
        // The outside folder is emptied for each case, so the check below sees only that case's
        // writes.
        ASSERT_TRUE (outside.deleteRecursively() && outside.createDirectory());
        // The targets hold "[]" or "{}", valid empty tables of two bytes each, so the length check
        // below shows they were not rewritten.
        ASSERT_TRUE (target == outside || target.replaceWithText (c.change.table == hiveChange.table ? "[]" : "{}"));
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.createSymbolicLink (link, false));
        const auto iconFile = own.getDrive().getChildFile ("icon.ico");
        ASSERT_TRUE (iconFile.replaceWithText ("icon"));

        EXPECT_FALSE (c.change.change (iconFile)) << c.name;
        EXPECT_TRUE (getLastErrorText().contains (link.getFullPathName())) << c.name << ": " << getLastErrorText();

        auto written = outside.findChildFiles (juce::File::findFiles, true, "*");
        written.removeAllInstancesOf (target);
        // juce::Array's operator[] returns a default File when out of range, so the message needs
        // no size check.
        EXPECT_EQ (written.size(), 0) << c.name << ": nothing is written outside (" << written[0].getFullPathName() << ")";
        EXPECT_TRUE (target == outside || target.loadFileAsString().length() == 2) << c.name;
    }

    outside.deleteRecursively();
}

TEST_F (WindowsTableFilesTest, ADamagedTableKeepsOneCopyForEachContentAndOnlyTheNewestFew)
{
    // The copy kept now and the five newest before it, as for the settings file.
    constexpr int maxCopiesKept = 6;
    ASSERT_TRUE (hive().getParentDirectory().createDirectory());

    // Three different damaged contents, each refused three times, must leave exactly three copies.
    const juce::StringArray firstDamages{ "[{\"path\": \"SOFTW", "garbage \x01\x02", "{\"path\": \"SOFTWARE\"}" };

    for (const auto& damaged : firstDamages)
    {
        ASSERT_TRUE (hive().replaceWithText (damaged));

        for (int change = 0; change < 3; ++change)
            EXPECT_FALSE (hiveChange.change ({})) << damaged;
    }

    EXPECT_EQ (damagedCopiesOf (hive()).size(), firstDamages.size()) << "one copy for each damaged content, whatever the number of changes refused";

    // Ten more distinct damages, "[0" to "[9", bring the copies made to 3 + 10 = 13, of which only
    // 6 remain.
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE (hive().replaceWithText ("[" + juce::String (i)));
        EXPECT_FALSE (hiveChange.change ({}));
    }

    const auto copies = damagedCopiesOf (hive());
    EXPECT_EQ (copies.size(), maxCopiesKept) << "the older copies go";
    // Whatever else is pruned, the copy of the newest damage, "[9", is among those kept.
    EXPECT_TRUE (std::any_of (copies.begin(), copies.end(), [] (const juce::File& f)
                              { return f.loadFileAsString() == "[9"; }))
        << "the copy kept now stays";
}

TEST_F (WindowsTableFilesTest, AKeptCopyOrTableThatIsNotAPlainFileIsRefusedByNameAndNeverWaitedFor)
{
    enum class Kind
    {
        pipe,
        linkToADevice,
        folder
    };

    const struct
    {
        const char* name;
        bool theTableItself; // else a kept copy beside a damaged table
        Kind kind;
    } cases[] = {
        { "a kept copy that is a pipe", false, Kind::pipe },
        { "a kept copy that is a link to a device", false, Kind::linkToADevice },
        { "a kept copy that is a folder", false, Kind::folder },
        { "the table itself a pipe", true, Kind::pipe },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHooks::ScopedSandbox own;
        const auto table = own.getRoot().getChildFile (hiveChange.table);
        // A kept copy is given a name in the ".damaged-" pattern, so it is taken as an existing
        // copy of the table.
        const auto odd = c.theTableItself ? table : table.getSiblingFile (table.getFileName() + ".damaged-20260101-000000");
        ASSERT_TRUE (table.getParentDirectory().createDirectory());

        // When the odd entry is a copy, the table itself is damaged, so the change reaches the
        // copies beside it.
        if (!c.theTableItself)
        {
            ASSERT_TRUE (table.replaceWithText ("[{\"path\": \"SOFTW"));
        }

        const auto made = c.kind == Kind::pipe            ? ::mkfifo (odd.getFullPathName().toRawUTF8(), 0600) == 0
                          : c.kind == Kind::linkToADevice ? juce::File ("/dev/zero").createSymbolicLink (odd, false)
                                                          : odd.createDirectory().wasOk();
        ASSERT_TRUE (made);

        const auto report = quorvanetest::runForkedStep ([]
                                                         {
#if !defined(__SANITIZE_ADDRESS__)
            // A reader without a bound would fill all memory from the device; here it stops.
            rlimit limit { 2048ull << 20, 2048ull << 20 };
            ::setrlimit (RLIMIT_AS, &limit);
#endif
            const auto changed = hiveChange.change ({});
            return (juce::String (changed ? "changed" : "refused") + "|" + getLastErrorText()).toStdString(); },
                                                         20000);

        EXPECT_TRUE (juce::String (report).startsWith ("refused|")) << report;
        // A folder need not be named in the error; a pipe or a link must be.
        EXPECT_TRUE (c.kind == Kind::folder || juce::String (report).contains (odd.getFullPathName())) << "the error names it: " << report;

        struct stat info;
        // lstat checks the entry itself, so a link is seen as a link and not as the device it
        // points to.
        ASSERT_EQ (::lstat (odd.getFullPathName().toRawUTF8(), &info), 0) << "it is left as it is";
        EXPECT_TRUE (c.kind == Kind::pipe ? S_ISFIFO (info.st_mode) : c.kind == Kind::folder ? S_ISDIR (info.st_mode)
                                                                                             : S_ISLNK (info.st_mode));
        // The damaged table keeps its text, so refusing the odd copy did not rewrite it.
        EXPECT_TRUE (c.theTableItself || table.loadFileAsString() == "[{\"path\": \"SOFTW") << "the damaged table stays as it is";
    }
}

TEST_F (WindowsTableFilesTest, SaveCopiesThatEndedProcessesLeftBesideATableAreRemovedAtItsNextChange)
{
    ASSERT_TRUE (createRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Vendor")) << getLastErrorText();

    // The child exits at once and is reaped, so its pid names a process that has ended.
    const auto ended = fork();

    if (ended == 0)
        _exit (0);

    ::waitpid (ended, nullptr, 0);
    // Save copies are named after the table with ".saving-" and then a pid, a dash and a count.
    const auto copyOf = [this] (const juce::String& rest)
    { return hive().getSiblingFile (hive().getFileName() + ".saving-" + rest); };

    const auto abandoned = copyOf (juce::String (ended) + "-1");
    // The extra ".bak" suffix makes this name another form, which must be left alone.
    const auto lookAlike = copyOf (juce::String (ended) + "-2.bak");
    // The test process's parent is alive for the whole test, so its copy must stay.
    const auto ofALiveProcess = copyOf (juce::String (::getppid()) + "-1");

    for (const auto& f : { abandoned, lookAlike, ofALiveProcess })
        ASSERT_TRUE (f.replaceWithText ("[]"));

    // The next successful change of the hive is what removes the abandoned copy.
    ASSERT_TRUE (createRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Other")) << getLastErrorText();

    EXPECT_FALSE (abandoned.exists()) << "the copy of a process that has ended is removed";
    EXPECT_TRUE (lookAlike.exists()) << "a name of another form is not one of the copies";
    EXPECT_TRUE (ofALiveProcess.exists()) << "a process that runs may still be saving";
}

namespace
{
/** Valid JSON of the table's kind (a list, or an object when `asObject`), larger than any table
    a read takes: one entry carries the padding. */
juce::String oversizedTable (bool asObject, int numBytes = 17 * 1024 * 1024)
{
    // The default of 17 MiB of padding is larger than the 16 MiB bound used in the last test.
    const auto padding = juce::String::repeatedString ("x", numBytes);

    if (asObject)
        return "{\"padding\": \"" + padding + "\", \"knownFoldersFail\": false}";

    // The list form is a hive with one key and one string value that carries the padding.
    return "[{\"path\": \"SOFTWARE\\\\Vendor\", \"values\": [{\"name\": \"Name\", \"type\": \"REG_SZ\", \"data\": \"" + padding + "\"}]}]";
}

/** A call of the stand-in that reads one table: false when it was refused. */
struct TableReader
{
    const char* name;
    const char* table; // relative to the sandbox root
    bool tableIsObject;
    // Returns true when the call went through. Each reader below leaves its error text for the
    // test to check.
    std::function<bool()> call;
};

const TableReader hiveKeyCreated{ "a registry key created", "registry/HKLM.json", false, []
                                  { return createRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Other"); } };

const TableReader failureListEntryAdded{ "a failure list entry added", "faults.json", true, []
                                         {
                                             // failCreateRegistryKey returns nothing, so an empty
                                             // last error is taken as success.
                                             TestHooks::failCreateRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Vendor");
                                             return getLastErrorText().isEmpty();
                                         } };

/** A request to start the program: one that is made is cancelled, one that is refused denied. */
TableReader requestRecorded (const juce::File& program)
{
    return { "an elevation request recorded", "shell-execute.json", false, [program]
             {
                 // The variable is set only while the call runs. With it, a request that was
                 // recorded ends with errorCancelled, which is what counts as success here.
                 TestHooks::ScopedEnvironmentVariable cancelled ("QUORVANE_WINDOWS_RUNAS", "cancel");
                 return shellExecute ({ "runas", program, {}, 1 }).lastError == errorCancelled;
             } };
}
} // namespace

TEST_F (WindowsTableFilesTest, ATableTheReadRefusesIsAnErrorOfEveryReaderAndIsNeverWrittenOver)
{
    const auto program = file ("relaunched.sh");
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n"));
    const auto someFile = sandbox.getDrive().getChildFile ("Program Files/some.txt");
    ASSERT_TRUE (someFile.create());

    const TableReader readers[] = {
        { "a registry value looked up", "registry/HKLM.json", false, []
          { return getRegistryValueAsText ("HKLM\\SOFTWARE\\Vendor\\Name").isNotEmpty(); } },
        { "a registry key opened", "registry/HKLM.json", false, []
          { return openRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Vendor"); } },
        hiveKeyCreated,
        requestRecorded (program),
        { "the processes listed", "processes.json", false, []
          { juce::Array<ProcessInfo> processes;
            return enumerateProcesses (processes); } },
        { "a process ended", "processes.json", false, []
          { return terminateProcess (42); } },
        { "a file's attributes read", "attributes.json", true, [someFile]
          { return getFileAttributes (someFile) >= 0 && getLastErrorText().isEmpty(); } },
        { "a file's attributes set", "attributes.json", true, [someFile]
          { return setFileAttributes (someFile, fileAttributeHidden); } },
        { "a failure switch asked for", "faults.json", true, []
          { return getKnownFolderPath (KnownFolder::userAppData).isNotEmpty(); } },
        { "a failure list asked for", "faults.json", true, []
          { return createRegistryKey (RegistryHive::currentUser, "Software\\Vendor"); } },
        { "a failure switch set", "faults.json", true, []
          { TestHooks::setKnownFoldersFail (true);
            return getLastErrorText().isEmpty(); } },
        failureListEntryAdded,
    };

    for (const auto& reader : readers)
    {
        SCOPED_TRACE (reader.name);
        const auto table = file (reader.table);
        // Every reader meets a valid table of its kind that is too large to read, so the refusal
        // comes from size, not from damage.
        const auto contents = oversizedTable (reader.tableIsObject);
        ASSERT_TRUE (table.getParentDirectory().createDirectory());
        ASSERT_TRUE (table.replaceWithText (contents));
        const auto sizeBefore = table.getSize();

        EXPECT_FALSE (reader.call()) << "the call was not refused";
        EXPECT_TRUE (getLastErrorText().contains (table.getFullPathName())) << "the error names the table: " << getLastErrorText();
        EXPECT_EQ (table.getSize(), sizeBefore) << "nothing read from it was written over it";
        EXPECT_TRUE (table.loadFileAsString() == contents) << "the table stays byte for byte";
        // Several readers share one table file, so it is removed so that the next reader's table
        // is written anew.
        ASSERT_TRUE (table.deleteFile());
    }
}

TEST_F (WindowsTableFilesTest, ATableWhoseFolderCannotBeUsedIsARefusedReadWithItsReasonNeverAMissingTable)
{
    const auto folder = hive().getParentDirectory();
    // Root can open any folder whatever its mode, so the last case expects the value to be read.
    const auto isRoot = ::geteuid() == 0;
    // The shared start of each refusal; each case adds its own system error text after it.
    const auto refusal = "|The table " + hive().getFullPathName().toStdString() + " cannot be read (it cannot be reached, as its folder " + folder.getFullPathName().toStdString() + " could not be opened: ";

    struct Case
    {
        const char* name;
        std::function<bool()> inParent; // what happens to the folder before the read
        std::function<void()> inReader; // what the reading process runs short of
        std::string expected;           // what it reads, "|", and the error
    };

    // A missing folder means a missing table, read as an empty value with no error, so only "|" is
    // reported.
    const Case cases[] = {
        { "no folder at all: no table, read as empty", [&]
          { return folder.deleteRecursively(); },
          [] {},
          "|" },
        { "a file in place of the folder", [&]
          { return folder.deleteRecursively() && folder.replaceWithText ("not a folder"); },
          [] {},
          refusal + "Not a directory); it was left as it is" },
        { "no descriptor left to open the folder", []
          { return true; },
          []
          {
              // The child lowers its descriptor limit to 64 and opens /dev/null until none are
              // left, so opening the folder fails with EMFILE. Both the limit and the open
              // descriptors die with the forked child.
              const rlimit few{ 64, 64 };
              ::setrlimit (RLIMIT_NOFILE, &few);

              while (::open ("/dev/null", O_RDONLY) >= 0)
              {
              }
          },
          refusal + "Too many open files); it was left as it is" },
        // Root reads any folder whatever its mode: there the two cases above stand for this one.
        { "a folder that may not be read", [&]
          { return isRoot || ::chmod (folder.getFullPathName().toRawUTF8(), 0311) == 0; },
          [] {},
          isRoot ? std::string ("a legacy product|") : refusal + "Permission denied); it was left as it is" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts without the folder; putRegistryValue then recreates the hive holding
        // the value the reader looks for.
        folder.deleteRecursively();
        TestHooks::putRegistryValue (RegistryHive::localMachine, "SOFTWARE\\Vendor", { "Name", TestHooks::RegistryValueType::string, "a legacy product" });
        ASSERT_TRUE (c.inParent());

        const auto report = quorvanetest::runForkedStep ([&c]
                                                         {
                                                             c.inReader();
                                                             const auto value = getRegistryValueAsText ("HKLM\\SOFTWARE\\Vendor\\Name");
                                                             return (value + "|" + getLastErrorText()).toStdString(); },
                                                         30000);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ (report, c.expected);
    }

    // Nothing is written in place of what stands where the folder should be.
    folder.deleteRecursively();
    // A file stands where the registry folder should be; the change must fail naming it and leave
    // its text unchanged.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    EXPECT_FALSE (createRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Quorvane"));
    EXPECT_TRUE (getLastErrorText().contains (folder.getFullPathName())) << getLastErrorText();
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
    folder.deleteFile();
}

TEST_F (WindowsTableFilesTest, ARecordIsAddedUnderItsTableLockAndNeverBesideAnotherProcessChange)
{
    const auto program = file ("relaunched.sh");
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n"));

    const TableReader recorders[] = {
        requestRecorded (program),
        failureListEntryAdded,
    };

    for (const auto& recorder : recorders)
    {
        SCOPED_TRACE (recorder.name);
        const auto lockFile = file (juce::String (recorder.table) + ".lock");
        // The lock file is made first because LockHeldElsewhere opens it without creating it.
        ASSERT_TRUE (lockFile.replaceWithText (""));

        // Another process holds the table's lock for ever: it is in the middle of a change.
        const LockHeldElsewhere holder (lockFile);
        ASSERT_TRUE (holder.isHeld());

        const auto report = quorvanetest::runForkedStep ([&recorder]
                                                         {
                                                             const auto recorded = recorder.call();
                                                             return (juce::String (recorded ? "recorded" : "refused") + "|" + getLastErrorText()).toStdString(); },
                                                         30000);

        EXPECT_EQ (report, "refused|The lock file " + lockFile.getFullPathName().toStdString() + " stayed locked by another process for 5 seconds; the table was not changed");
        // The table was never created, so the refused record was not written beside the other
        // process's change.
        EXPECT_FALSE (file (recorder.table).exists()) << "nothing was written beside the other change";
    }
}

TEST_F (WindowsTableFilesTest, AChangeThatWouldGrowATableBeyondWhatAReadTakesIsRefusedAndTheTableKept)
{
    const auto program = file ("relaunched.sh");
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n"));

    // Each adds more than the few bytes left below the bound.
    const TableReader changes[] = {
        hiveKeyCreated,
        requestRecorded (program),
        failureListEntryAdded,
    };

    // 16 MiB is the largest table a read takes, one MiB below the default padding of the readers
    // test.
    constexpr int maxTableBytes = 16 * 1024 * 1024;

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        const auto table = file (change.table);
        // The skeleton's size without padding decides the padding. The table ends up exactly
        // maxTableBytes - 8 bytes, 16777208, because each "x" is one byte.
        const auto unpadded = (int) oversizedTable (change.tableIsObject, 0).getNumBytesAsUTF8();
        const auto contents = oversizedTable (change.tableIsObject, maxTableBytes - 8 - unpadded);
        ASSERT_EQ (contents.getNumBytesAsUTF8(), (size_t) maxTableBytes - 8);
        ASSERT_TRUE (table.getParentDirectory().createDirectory());
        ASSERT_TRUE (table.replaceWithText (contents));

        // Each change adds more than 8 bytes, so the table would grow past the bound, and the
        // change must be refused.
        EXPECT_FALSE (change.call()) << "the change was not refused";
        EXPECT_TRUE (getLastErrorText().contains (table.getFullPathName())) << "the error names the table: " << getLastErrorText();
        EXPECT_TRUE (table.loadFileAsString() == contents) << "the table stays byte for byte (" << table.getSize() << " bytes now)";
        // No ".saving-" copy is left beside the table after the refusal.
        EXPECT_EQ (table.getParentDirectory().findChildFiles (juce::File::findFiles, false, table.getFileName() + ".saving-*").size(), 0);
        ASSERT_TRUE (table.deleteFile());
    }
}
