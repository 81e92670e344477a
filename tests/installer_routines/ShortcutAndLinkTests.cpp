/*
 * Tests the Start Menu shortcut, the legacy link to the hub, and the install-location store on a
 * sandboxed Windows drive. The fixture's worker context collects log lines and errors and keeps
 * whatever the routines ask to record as made by the installation. Setting refuseRecord makes
 * those record calls fail. The tests check the shortcut's contents and its replacement on
 * reinstall, and the link outcome for each state the link's place may be in. They check that only
 * shortcuts, links and folders whose place was empty are recorded, and that nothing is made when
 * the record cannot be written. They also check a full registry table, and that nothing is written
 * through a ProgramData folder that is a link to elsewhere.
 */
#include "installer/routines/InstallLocationStore.h"
#include "installer/routines/LegacyHubLink.h"
#include "installer/routines/StartMenuShortcut.h"
#include "installer/routines/UninstallScript.h"

#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

namespace
{
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;

struct ShortcutAndLinkTest : ::testing::Test
{
    std::function<void (const juce::String&)> logger()
    {
        // One shared sink: shortcut and link routines given worker() or logger() all append to the
        // same log.
        return [this] (const juce::String& line)
        { log.add (line); };
    }

    /** A worker that logs into log, records errors into errors, and keeps the record of what
        the installation made in recordedFolders and recordedLinks (refusing it when
        refuseRecord is set). */
    InstallerRoutineContext worker()
    {
        InstallerRoutineContext context;
        context.log = logger();
        context.recordError = [this] (const juce::String& text)
        { errors.add (text); };
        context.recordFolders = [this] (const juce::StringArray& folders)
        {
            recordedFolders.addArray (folders);
            // Names are recorded even when refused; false tells the routine the record failed, and
            // the tests expect it then to make nothing.
            return !refuseRecord;
        };
        context.recordLink = [this] (const juce::String& path)
        {
            recordedLinks.add (path);
            return !refuseRecord;
        };
        return context;
    }

    // These paths are recomputed on each call, so inside a case's own nested sandbox they point
    // into that sandbox.
    static juce::File legacyLink() { return toHostPath ("C:/ProgramData/Quorvane/Quorvane Hub/Quorvane Hub.exe"); }
    static juce::File installedHub() { return toHostPath ("C:/Program Files/Quorvane/Quorvane Hub/Quorvane Hub.exe"); }
    static juce::File shortcutFile() { return toHostPath ("C:/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvane/Quorvane Hub.lnk"); }

    // The fixture-wide sandbox; the case-table tests open a nested one per case so that earlier
    // cases leave nothing behind.
    ScopedSandbox sandbox;
    juce::StringArray log, errors, recordedFolders, recordedLinks;
    bool refuseRecord = false;
};
} // namespace

TEST_F (ShortcutAndLinkTest, ShortcutNamesTheExecutableAndIsReplacedOnReinstall)
{
    const auto exe = toHostPath ("C:/Program Files/Quorvane/Quorvane Hub/Quorvane Hub.exe");
    ASSERT_TRUE (exe.create());

    // The second pass finds the shortcut from the first and must still succeed and leave the same
    // contents; success logs nothing (checked after the loop).
    for (int install = 0; install < 2; ++install)
    {
        ASSERT_TRUE (addStartMenuShortcut (exe, worker())) << "installation " << install;

        Shortcut shortcut;
        ASSERT_TRUE (readShortcut (toHostPath ("C:/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvane/Quorvane Hub.lnk"), shortcut));
        EXPECT_EQ (shortcut.target, "C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe");
        EXPECT_EQ (shortcut.description, "Quorvane Hub");
        EXPECT_EQ (shortcut.arguments, "");
        EXPECT_EQ (shortcut.workingFolder, "");
    }

    EXPECT_TRUE (log.isEmpty());
}

TEST_F (ShortcutAndLinkTest, MissingStartMenuIsLoggedAndFails)
{
    // Deleting the Start Menu Programs folder makes the shortcut routine fail; the expectations
    // below show this is only logged, not reported as an error.
    ASSERT_TRUE (toHostPath (getStartMenuProgramsPath()).deleteRecursively());

    EXPECT_FALSE (addStartMenuShortcut (toHostPath ("C:/Program Files/Q/Q.exe"), worker()));
    EXPECT_EQ (log, juce::StringArray ("Startmenu folder does not exist..."));
    EXPECT_TRUE (errors.isEmpty()) << "a missing Start Menu is no error of the installation";
}

TEST_F (ShortcutAndLinkTest, LegacyLinkPointsAtTheFixedPlaceWhateverWasThereBefore)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;
        bool succeeds;
    };

    // The link must be made over an empty place, an old file, a dangling link, or a link made
    // earlier. It fails when its folder is missing, when a folder sits where the link goes, or
    // when the known-folder lookup fails.
    const Case cases[] = {
        { "fresh, folder present", []
          { legacyLink().getParentDirectory().createDirectory(); },
          true },
        { "old copy of the hub", []
          {
             legacyLink().getParentDirectory().createDirectory();
             legacyLink().replaceWithText ("old hub"); },
          true },
        { "old dangling link", []
          {
             legacyLink().getParentDirectory().createDirectory();
             legacyLink().getSiblingFile ("gone.exe").createSymbolicLink (legacyLink(), false); },
          true },
        { "link made twice", []
          {
             legacyLink().getParentDirectory().createDirectory();
             // An empty context is enough to make the link beforehand, so the call under test
             // meets a link that already points at the hub.
             createLegacyHubLink ({}); },
          true },
        { "folder missing", [] {}, false },
        { "folder in the way", []
          { legacyLink().createDirectory(); },
          false },
        { "shell reports no folder", []
          {
             legacyLink().getParentDirectory().createDirectory();
             setKnownFoldersFail (true); },
          false },
    };

    for (const auto& c : cases)
    {
        // A fresh sandbox per case; the hub is created in each so that only the prior state of the
        // link's place differs.
        ScopedSandbox own;
        log.clear();
        ASSERT_TRUE (installedHub().create());
        c.before();

        const auto expected = c.succeeds ? LegacyHubLinkOutcome::made : LegacyHubLinkOutcome::failed;
        EXPECT_EQ (createLegacyHubLink (worker()), expected) << c.name;
        // Whatever the outcome, the log holds only the one announcing line.
        EXPECT_EQ (log, juce::StringArray ("Creating link to Quorvane Hub for legacy applications...")) << c.name;

        // Cleared right after the call so the failing lookup cannot reach the later cases.
        setKnownFoldersFail (false);

        if (c.succeeds)
        {
            EXPECT_TRUE (legacyLink().isSymbolicLink()) << c.name;
            // The link must point at the installed program, not at whatever the case left there.
            EXPECT_EQ (legacyLink().getLinkedTarget(), installedHub()) << c.name;
        }
    }
}

TEST_F (ShortcutAndLinkTest, NoLegacyLinkIsMadeToAHubThatIsNotInstalled)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;
    };

    // None of these counts as an installed hub: nothing, a folder, or a dangling link in its
    // place.
    const Case cases[] = {
        { "nothing there", [] {} },
        { "a folder in the hub's place", []
          { installedHub().createDirectory(); } },
        { "a dangling link in the hub's place", []
          {
             installedHub().getParentDirectory().createDirectory();
             installedHub().getSiblingFile ("gone.exe").createSymbolicLink (installedHub(), false); } },
    };

    for (const auto& c : cases)
    {
        ScopedSandbox own;
        log.clear();
        recordedLinks.clear();
        legacyLink().getParentDirectory().createDirectory();
        c.before();

        EXPECT_EQ (createLegacyHubLink (worker()), LegacyHubLinkOutcome::hubNotInstalled) << c.name;
        // exists() is false for a dangling link, so isSymbolicLink is checked too, to prove no
        // link of any kind was left.
        EXPECT_FALSE (legacyLink().exists() || legacyLink().isSymbolicLink()) << c.name;
        EXPECT_TRUE (recordedLinks.isEmpty()) << c.name;
        EXPECT_EQ (log, juce::StringArray ("Creating link to Quorvane Hub for legacy applications...")) << c.name;
    }
}

TEST_F (ShortcutAndLinkTest, OnlyAShortcutOrLinkWhosePlaceWasEmptyIsRecordedAsMadeByTheInstallation)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;
        std::function<bool (const InstallerRoutineContext&)> make; // true when made
        juce::StringArray folders, links;                          // recorded
    };

    const juce::String shortcutPath ("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvane\\Quorvane Hub.lnk");
    const juce::String linkPath ("C:\\ProgramData\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe");
    const auto addShortcut = [] (const InstallerRoutineContext& w)
    { return addStartMenuShortcut (installedHub(), w); };
    const auto addLink = [] (const InstallerRoutineContext& w)
    { return createLegacyHubLink (w) == LegacyHubLinkOutcome::made; };

    // Only what the routine made over an empty place is recorded. A missing shortcut folder
    // records that folder and the shortcut, a folder already there records only the shortcut, and
    // an existing shortcut, link or old file records nothing.
    const Case cases[] = {
        { "a shortcut and its folder", [] {}, addShortcut, { "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvane" }, { shortcutPath } },
        { "a shortcut in a folder that was there", []
          { shortcutFile().getParentDirectory().createDirectory(); },
          addShortcut,
          {},
          { shortcutPath } },
        { "a shortcut that was there", []
          { shortcutFile().create(); },
          addShortcut,
          {},
          {} },
        { "a link", [] {}, addLink, {}, { linkPath } },
        { "a link that was there", []
          { createLegacyHubLink ({}); },
          addLink,
          {},
          {} },
        { "an old copy of the hub", []
          { legacyLink().replaceWithText ("old hub"); },
          addLink,
          {},
          {} },
    };

    for (const auto& c : cases)
    {
        ScopedSandbox own;
        recordedFolders.clear();
        recordedLinks.clear();
        ASSERT_TRUE (installedHub().create());
        // Every case gets the link's folder, so the link cases can succeed and their records
        // depend only on before.
        legacyLink().getParentDirectory().createDirectory();
        c.before();

        // Making must report success even when nothing new is recorded.
        EXPECT_TRUE (c.make (worker())) << c.name;
        EXPECT_EQ (recordedFolders, c.folders) << c.name;
        EXPECT_EQ (recordedLinks, c.links) << c.name;
    }
}

TEST_F (ShortcutAndLinkTest, AShortcutOrLinkThatCannotBeRecordedIsNotMade)
{
    ASSERT_TRUE (installedHub().create());
    legacyLink().getParentDirectory().createDirectory();
    // Both record calls now return false for the rest of this test.
    refuseRecord = true;

    EXPECT_FALSE (addStartMenuShortcut (installedHub(), worker()));
    EXPECT_EQ (createLegacyHubLink (worker()), LegacyHubLinkOutcome::failed);

    EXPECT_FALSE (shortcutFile().getParentDirectory().exists()) << "no record, no folder";
    EXPECT_FALSE (legacyLink().exists() || legacyLink().isSymbolicLink());
    // The two refused attempts together produce exactly one error text.
    EXPECT_EQ (errors.size(), 1) << errors.joinIntoString ("|");
}

TEST_F (ShortcutAndLinkTest, AShortcutWhoseRecordTheTableRefusesIsNotMadeAndTheErrorNamesTheTable)
{
    ASSERT_TRUE (installedHub().create());

    // The machine hive, which holds the record, a few bytes below what a table may hold.
    constexpr int maxTableBytes = 16 * 1024 * 1024;
    const auto hive = sandbox.getRoot().getChildFile ("registry/HKLM.json");
    const juce::String head ("[{\"path\": \"SOFTWARE\\\\Vendor\", \"values\": [{\"name\": \"Name\", \"type\": \"REG_SZ\", \"data\": \"");
    const juce::String tail ("\"}]}]");
    const auto contents = head + juce::String::repeatedString ("x", maxTableBytes - 8 - head.length() - tail.length()) + tail;
    ASSERT_TRUE (hive.getParentDirectory().createDirectory());
    ASSERT_TRUE (hive.replaceWithText (contents));

    auto context = worker();
    const auto uuid = "7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E";
    // The real record writers replace the fixture's, so recording the new folder goes into the
    // nearly full machine table.
    context.recordFolders = [uuid] (const juce::StringArray& folders)
    { return addToFolderRecord (uuid, folders); };
    context.recordLink = [uuid] (const juce::String& path)
    { return addToLinkRecord (uuid, path); };

    EXPECT_FALSE (addStartMenuShortcut (installedHub(), context));
    EXPECT_FALSE (shortcutFile().getParentDirectory().exists()) << "no record, no folder";
    ASSERT_EQ (errors.size(), 1) << errors.joinIntoString ("|");
    // The error wraps the table's message, which names the hive file by its full host path.
    EXPECT_TRUE (errors[0].contains ("The record of what this installation makes could not be written (The table " + hive.getFullPathName() + " could not be written: it would hold ")) << errors[0];
    // The refused write must leave the table byte for byte as it was.
    EXPECT_TRUE (hive.loadFileAsString() == contents) << "the table is left as it was";
}

TEST_F (ShortcutAndLinkTest, ALinkedProgramDataFolderGetsNoShortcutLinkOrStore)
{
    // A temporary path outside the sandbox, used as a folder that the moved ProgramData will live
    // in.
    const juce::TemporaryFile outsideFolder;
    const auto outside = outsideFolder.getFile();
    ASSERT_TRUE (outside.createDirectory().wasOk());
    ASSERT_TRUE (installedHub().create());
    // ProgramData moves out of the sandbox drive, and a symbolic link in its old place points at
    // the moved copy, so the drive's ProgramData is a link the installation did not make.
    ASSERT_TRUE (sandbox.getDrive().getChildFile ("ProgramData").moveFileTo (outside.getChildFile ("ProgramData")));
    ASSERT_TRUE (outside.getChildFile ("ProgramData").createSymbolicLink (sandbox.getDrive().getChildFile ("ProgramData"), false));
    // The count of files behind the link is taken before any routine runs, so any write through
    // the link would change it.
    const auto before = outside.findChildFiles (juce::File::findFilesAndDirectories, true).size();

    // setInstallLocation needs only the product name here.
    Quorvane::Product hub;
    hub.name = "Quorvane Hub";

    EXPECT_FALSE (addStartMenuShortcut (toHostPath ("C:/Program Files/Quorvane/Quorvane Hub/Quorvane Hub.exe"), worker()));
    EXPECT_EQ (createLegacyHubLink (worker()), LegacyHubLinkOutcome::failed);
    // The install-location store refuses too, under the same ProgramData link.
    EXPECT_FALSE (setInstallLocation (hub, "C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe"));

    EXPECT_EQ (outside.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << "nothing written behind the link";
    // The log line names both the full path asked for and the link it passes through.
    EXPECT_TRUE (log.contains ("The path C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvane\\Quorvane Hub.lnk leads through C:\\ProgramData, a link this installation did not make"))
        << log.joinIntoString ("|");
    EXPECT_EQ (errors, juce::StringArray ("Error adding the Start Menu shortcut.\nSystem message: The path C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvane\\Quorvane Hub.lnk leads through C:\\ProgramData, a link this installation did not make"));
    // Removes the moved ProgramData tree outside the sandbox.
    outside.deleteRecursively();
}
