/*
 * Checks the file operations of the Windows platform layer against a sandbox in which toHostPath
 * maps drive C paths to host files. Each test first sets up state with JUCE file calls and then
 * checks four things: shortcuts written and read back, symbolic links made over whatever already
 * sits at the path, attribute bits kept per file, and checkDestination refusing paths that pass
 * through links or leave the mapped drive. gtest builds a new fixture for each test, so each test
 * holds its own ScopedSandbox for as long as it runs.
 */
#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace WindowsPlatform;

namespace
{
class WindowsFilesTest : public ::testing::Test
{
protected:
    TestHooks::ScopedSandbox sandbox;

    static bool isLink (const juce::File& file) { return file.isSymbolicLink(); }
};
} // namespace

TEST_F (WindowsFilesTest, ShortcutsAreReplacedRecordsInAnExistingFolder)
{
    auto folder = toHostPath ("C:/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvane");
    auto link = folder.getChildFile ("Quorvane Hub.lnk");
    const Shortcut shortcut{ "C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe", "Quorvane Hub", {}, {} };

    // The Start Menu subfolder does not exist yet, so createShortcut is expected to fail rather
    // than create the missing parent folders.
    EXPECT_FALSE (createShortcut (link, shortcut)); // folder missing

    folder.createDirectory();
    // A plain text file already sits at the .lnk path, which checks that createShortcut writes
    // over an existing file instead of refusing it.
    link.replaceWithText ("an old link");
    ASSERT_TRUE (createShortcut (link, shortcut));

    Shortcut read;
    ASSERT_TRUE (readShortcut (link, read));
    EXPECT_EQ (read.target, shortcut.target);
    EXPECT_EQ (read.description, "Quorvane Hub");
    // The empty arguments and working folder given in the Shortcut come back as empty strings, not
    // as missing values.
    EXPECT_EQ (read.arguments, "");
    EXPECT_EQ (read.workingFolder, "");

    EXPECT_FALSE (readShortcut (folder.getChildFile ("missing.lnk"), read));
    // A file with the .lnk name whose content readShortcut does not take as a shortcut fails the
    // read, just as a missing file does.
    folder.getChildFile ("text.lnk").replaceWithText ("{\"target\": \"x\"}");
    EXPECT_FALSE (readShortcut (folder.getChildFile ("text.lnk"), read));
}

TEST_F (WindowsFilesTest, SymbolicLinksPointAtTheMappedTargetAndReplaceOldLinksOnly)
{
    auto folder = toHostPath ("C:/ProgramData/Quorvane/Quorvane Hub");
    folder.createDirectory();
    auto link = folder.getChildFile ("Quorvane Hub.exe");
    const juce::String target ("C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe");

    struct Case
    {
        const char* name;
        std::function<void()> before;
        bool succeeds;
    };

    // The cases run in order, and each builds on what the previous one left: "replacing a link"
    // needs no setup because the fresh case already left a link at the path.
    const Case cases[] = {
        { "fresh", [] {}, true },
        { "replacing a link", [] {}, true },
        { "replacing a dangling link", [&]
          { link.deleteFile(); symlink ("/nonexistent/x", link.getFullPathName().toRawUTF8()); },
          true },
        { "an old copy is in the way", [&]
          { link.deleteFile(); link.replaceWithText ("old hub"); },
          false },
        { "a folder is in the way", [&]
          { link.deleteRecursively(); link.createDirectory(); },
          false },
    };

    for (auto& c : cases)
    {
        c.before();
        EXPECT_EQ (createSymbolicLink (link, target), c.succeeds) << c.name;
        if (c.succeeds)
        {
            EXPECT_TRUE (isLink (link)) << c.name;
            // The link holds the mapped host path of the Windows target, not the Windows text
            // itself.
            EXPECT_EQ (link.getLinkedTarget(), toHostPath (target)) << c.name;
        }
    }

    // This clears the folder left by the last case, so the calls below start with nothing at the
    // link path.
    link.deleteRecursively();
    EXPECT_FALSE (createSymbolicLink (toHostPath ("C:/Missing/Quorvane Hub.exe"), target));
    // A host path given as the target is not a Windows path and is refused; the check below
    // confirms that neither refused call left anything behind.
    EXPECT_FALSE (createSymbolicLink (link, "/usr/bin/sh"));
    EXPECT_FALSE (link.exists() || isLink (link));
}

TEST_F (WindowsFilesTest, AttributesAreSetReadAndDoNotPassToANewFile)
{
    auto icon = toHostPath ("C:/Program Files/Quorvane/Quorvane Hub/icon.ico");
    icon.getParentDirectory().createDirectory();

    // On a file that does not exist, setting attributes fails and reading them reports 0.
    EXPECT_FALSE (setFileAttributes (icon, fileAttributeHidden));
    EXPECT_EQ (getFileAttributes (icon), 0);

    icon.replaceWithText ("icon");
    EXPECT_EQ (getFileAttributes (icon), 0);
    ASSERT_TRUE (setFileAttributes (icon, fileAttributeHidden | fileAttributeReadOnly));
    EXPECT_EQ (getFileAttributes (icon), fileAttributeHidden | fileAttributeReadOnly);

    // Setting replaces the whole set rather than adding to it: hidden|readOnly followed by hidden
    // leaves only hidden.
    ASSERT_TRUE (setFileAttributes (icon, fileAttributeHidden));
    EXPECT_EQ (getFileAttributes (icon), fileAttributeHidden);

    // A different file moved to the same path comes back with no attributes, so attributes set on
    // the old file do not carry over to the new one.
    auto other = icon.getSiblingFile ("other.ico");
    other.replaceWithText ("x");
    icon.deleteFile();
    other.moveFileTo (icon);
    EXPECT_EQ (getFileAttributes (icon), 0);
}

TEST_F (WindowsFilesTest, DestinationsMustNotLeadThroughALinkOrOutOfTheDrives)
{
    // The temporary file's path lies outside the sandbox and is used as a folder there.
    const juce::TemporaryFile outsideFolder;
    const auto outside = outsideFolder.getFile();
    ASSERT_TRUE (outside.createDirectory().wasOk());

    const auto drive = sandbox.getDrive();
    ASSERT_TRUE (drive.getChildFile ("Users/Elsewhere").createDirectory().wasOk());
    // Program Files/Quorvane becomes a link to the outside folder, Program Files/Inside a link to
    // a folder on the drive, and Tool.exe a link to a host program.
    ASSERT_TRUE (outside.createSymbolicLink (drive.getChildFile ("Program Files/Quorvane"), false));
    ASSERT_TRUE (drive.getChildFile ("Users/Elsewhere").createSymbolicLink (drive.getChildFile ("Program Files/Inside"), false));
    ASSERT_TRUE (juce::File ("/bin/true").createSymbolicLink (drive.getChildFile ("Program Files/Tool.exe"), false));

    struct Case
    {
        const char* what;
        juce::File file;
        bool allowed;
    };

    // "~" counts as a plain folder name, and a link is refused even when it stays inside the root,
    // so any link on the path is enough to refuse it.
    const Case cases[] = {
        { "missing folders on a drive", toHostPath ("C:/Program Files/New/Sub/App.exe"), true },
        { "\"~\" as a folder name", toHostPath ("C:/~/App.exe"), true },
        { "the drive itself", drive, true },
        { "below a link that leaves the root", toHostPath ("C:/Program Files/Quorvane/Quorvane Hub/App.exe"), false },
        { "the link itself", toHostPath ("C:/Program Files/Quorvane"), false },
        { "below a link that stays inside the root", toHostPath ("C:/Program Files/Inside/App.exe"), false },
        { "a file that is a link", toHostPath ("C:/Program Files/Tool.exe"), false },
        { "outside the drives", sandbox.getRoot().getChildFile ("registry/HKLM.json"), false },
        { "outside the root", outside.getChildFile ("App.exe"), false },
        { "no file", juce::File(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (checkDestination (c.file).wasOk(), c.allowed) << c.what << ": " << checkDestination (c.file).getErrorMessage();

    // The message gives both the path and the link in Windows form, with backslashes.
    EXPECT_EQ (checkDestination (toHostPath ("C:/Program Files/Quorvane/x")).getErrorMessage(),
               "The path C:\\Program Files\\Quorvane\\x leads through C:\\Program Files\\Quorvane, a link this installation did not make");
}
