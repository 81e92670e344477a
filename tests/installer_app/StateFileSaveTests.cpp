// The immediate save and the removal of the state file, against the background save of the
// same file: the tree itself is written (root type "AppProperties"), a background copy taken
// earlier never lands after it, and a removed file stays removed.

#include "FolderCopies.h"
#include "InstallerAppTestSupport.h"
#include "TestSupport.h"
#include "ValueTreeFile.h"

using installertest::readTreeFile;

namespace
{
// The copies a save writes beside the file ("<file>.saving-<process>-<count>") before renaming.
juce::Array<juce::File> savesInProgress (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".saving*");
}

// Each test gets its own temporary folder path and a tree of type "AppProperties" whose
// NextPageToShow starts at 0, so a stored 0 shows the state before any change.
struct StateFileSaveTest : public ::testing::Test
{
    juce::TemporaryFile folder;
    juce::File file = folder.getFile().getChildFile ("AppProperties.properties");
    juce::ValueTree tree{ "AppProperties" };

    StateFileSaveTest() { tree.setProperty ("NextPageToShow", 0, nullptr); }
};
} // namespace

TEST_F (StateFileSaveTest, SaveNowWritesTheTreeItselfAtOnce)
{
    ValueTreeFile store (tree, file);
    tree.setProperty ("NextPageToShow", 1, nullptr);
    // A child tree as well, so the check below proves children are written and not just root
    // properties.
    tree.appendChild (juce::ValueTree ("Manifest").setProperty ("AppName", "Quorvane Hub", nullptr), nullptr);

    ASSERT_TRUE (store.saveNow());

    const auto stored = readTreeFile (file);
    EXPECT_EQ (stored.getType().toString(), "AppProperties") << "the immediate save keeps the tree's own type";
    EXPECT_EQ ((int) stored["NextPageToShow"], 1);
    EXPECT_EQ (stored.getChildWithName ("Manifest")["AppName"].toString(), "Quorvane Hub");
    // Nothing matching ".saving*" remains, so the copy written beside the file was renamed into
    // place.
    EXPECT_TRUE (savesInProgress (file).isEmpty()) << "written beside, then renamed";
}

TEST_F (StateFileSaveTest, NoBackgroundCopyOfEarlierChangesFollowsAnImmediateSave)
{
    ValueTreeFile store (tree, file);

    // Changes whose background save is pending, then the state saved at once.
    tree.setProperty ("NextPageToShow", 2, nullptr);
    // 600 ms lets the background save of value 2 get under way before the immediate save of value
    // 1; the 1500 ms wait afterwards gives any earlier background write time to land, so reading 1
    // and the root type "AppProperties" shows that none landed after the immediate save.
    quorvanetest::runMessageLoopFor (600);
    tree.setProperty ("NextPageToShow", 1, nullptr);
    ASSERT_TRUE (store.saveNow());

    quorvanetest::runMessageLoopFor (1500);
    const auto stored = readTreeFile (file);
    EXPECT_EQ ((int) stored["NextPageToShow"], 1);
    EXPECT_EQ (stored.getType().toString(), "AppProperties") << "no background copy (\"Transfer\") followed";
}

TEST_F (StateFileSaveTest, ARemovedFileIsNotBroughtBackByAnEarlierChange)
{
    ValueTreeFile store (tree, file);
    // Waits until a first copy is on disk, so the removal below deletes a file that really exists.
    ASSERT_TRUE (installertest::waitForStoredStateFile (file));

    // The change queues a background save, and the removal follows before it runs; 1500 ms later
    // the file must still be gone and no ".saving" copy may remain.
    tree.setProperty ("NextPageToShow", 1, nullptr);
    store.deleteFile();
    quorvanetest::runMessageLoopFor (1500);

    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (savesInProgress (file).isEmpty());

    // Later changes are kept again as usual.
    tree.setProperty ("NextPageToShow", 2, nullptr);
    // After the removal, a new change is stored again within 3000 ms, so the removal does not stop
    // saving for good.
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([this]
                                                    { return file.existsAsFile(); },
                                                    3000));
}

TEST_F (StateFileSaveTest, ImmediateAndBackgroundSavesNeverLeaveAPartFile)
{
    // Many background saves racing many immediate ones: every read finds a whole tree.
    ValueTreeFile store (tree, file);

    // 40 rounds of 50 values of 200 characters each (over 10,000 bytes per file); every fourth
    // round (0, 4, 8, ...) waits 600 ms so background saves run, the others only 5 ms. After each
    // immediate save the read must give a valid tree with that round's number.
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < 50; ++i)
            tree.setProperty ("Filler" + juce::String (i), juce::String::repeatedString ("x", 200), nullptr);

        tree.setProperty ("Round", round, nullptr);
        quorvanetest::runMessageLoopFor (round % 4 == 0 ? 600 : 5);
        ASSERT_TRUE (store.saveNow());

        const auto stored = readTreeFile (file);
        ASSERT_TRUE (stored.isValid());
        EXPECT_EQ ((int) stored["Round"], round);
    }
}

// Another program replaces the stored file after an immediate save. Exactly the bytes just
// written, put back by rename, still count as the installer's own; other bytes, by rename or
// written in place, make the file someone else's, so the next save fails and the removal leaves
// it.
TEST_F (StateFileSaveTest, AStateFileThatAnotherProgramChangedIsKeptForTheElevatedCopyAndASameBytesCopyIsStillOurs)
{
    enum class Put
    {
        sameBytesByRename,
        otherBytesByRename,
        otherBytesInPlace
    };

    struct Case
    {
        const char* name;
        Put put;
        bool ours; // the installer goes on saving, and removes the file at its end
    };

    const Case cases[] = {
        { "the same bytes, by rename", Put::sameBytesByRename, true },
        { "other bytes, by rename", Put::otherBytesByRename, false },
        { "other bytes, written in place", Put::otherBytesInPlace, false },
    };

    juce::MemoryOutputStream othersStream;
    // The other program's tree has NextPageToShow 2, which no save in this test writes, so reading
    // 2 later proves its file survived.
    juce::ValueTree ("AppProperties").setProperty ("NextPageToShow", 2, nullptr).writeToStream (othersStream);
    const auto othersBytes = othersStream.getMemoryBlock();
    const auto beside = file.getSiblingFile ("another program's copy");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.deleteFile();
        tree.setProperty ("NextPageToShow", 0, nullptr);

        // Standard error is captured around the store's whole lifetime, so warnings from the
        // saves, the removal and the destructor are all counted.
        testing::internal::CaptureStderr();
        {
            ValueTreeFile store (tree, file);
            ASSERT_TRUE (installertest::waitForStoredStateFile (file));
            tree.setProperty ("NextPageToShow", 1, nullptr);
            ASSERT_TRUE (store.saveNow());

            juce::MemoryBlock written;
            ASSERT_TRUE (file.loadFileAsData (written));

            if (c.put == Put::otherBytesInPlace)
            {
                juce::FileOutputStream out (file);
                ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
                ASSERT_TRUE (out.write (othersBytes.getData(), othersBytes.getSize()));
            }
            else
            {
                const auto& bytes = c.put == Put::sameBytesByRename ? written : othersBytes;
                ASSERT_TRUE (beside.replaceWithData (bytes.getData(), bytes.getSize()));
                ASSERT_TRUE (beside.moveFileTo (file));
            }

            // The save before the elevation, and the removal at a normal end.
            tree.setProperty ("NextPageToShow", 1, nullptr);
            // The immediate save reports success only while the file is still the installer's own;
            // when it is not, it returns false and deleteFile leaves the file as it is.
            EXPECT_EQ (store.saveNow(), c.ours);
            store.deleteFile();
        }
        const juce::String errors (testing::internal::GetCapturedStderr());

        EXPECT_EQ (file.existsAsFile(), !c.ours) << errors;
        // One warning per case, although both a save and a removal run after the change.
        EXPECT_EQ (quorvanetest::countOccurrences (errors, file.getFullPathName() + ": was changed by another program"), c.ours ? 0 : 1) << errors;

        if (!c.ours)
        {
            EXPECT_EQ ((int) readTreeFile (file)["NextPageToShow"], 2) << "the other program's file is what the next start reads";
            EXPECT_TRUE (errors.contains ("that file is kept as it is, and the next start reads it")) << errors;
        }

        EXPECT_TRUE (savesInProgress (file).isEmpty());
    }
}

// The state folder is replaced by a copy of itself, either copied away and back or with the folder
// above moved to another disk behind a link. An unchanged copy stays the installer's own for both
// later saves and for the removal; a copy with the user's edit is kept and reported once.
TEST_F (StateFileSaveTest, AStateFolderReplacedByACopyOfItselfKeepsTheInstallersLaterSavesAndItsRemoval)
{
    enum class Replaced
    {
        copiedAwayAndBack,     // cp -a the folder away, remove it, copy it back
        configMovedBehindALink // the folder above moved to another disk, a link left in its place
    };

    struct Case
    {
        const char* name;
        HeldFolder::Links linkInPlace;
        Replaced replaced;
        bool editedByTheUser; // the copy holds other bytes
    };

    const Case cases[] = {
        { "folder_copied_back", HeldFolder::Links::followed, Replaced::copiedAwayAndBack, false },
        { "refusing links: folder_copied_back", HeldFolder::Links::notFollowed, Replaced::copiedAwayAndBack, false },
        { "the folder above moved to another disk", HeldFolder::Links::followed, Replaced::configMovedBehindALink, false },
        { "folder_copied_back with the user's edit", HeldFolder::Links::followed, Replaced::copiedAwayAndBack, true },
    };

    const auto config = folder.getFile().getChildFile ("config");
    const auto stateFolder = config.getChildFile ("Quorvane Installer");
    const auto stateFile = stateFolder.getChildFile ("AppProperties.properties");
    const auto away = folder.getFile().getChildFile ("copied away");
    const auto otherDisk = quorvanetest::onAnotherDisk (folder.getFile(), "quorvane-installer-other-disk");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Undoes the previous case's link and moved folder before the folders are removed and made
        // again.
        quorvanetest::removeLinkAndFolderMoved (config, otherDisk);
        config.deleteRecursively();
        away.deleteRecursively();
        ASSERT_TRUE (stateFolder.createDirectory());
        tree.setProperty ("NextPageToShow", 0, nullptr);

        testing::internal::CaptureStderr();
        bool firstStored = false, secondStored = false;
        juce::MemoryBlock leftThere;
        {
            // The third argument sets whether links in the path are followed; the refusing case
            // expects the same results as the one that follows them for a folder copied back.
            ValueTreeFile store (tree, stateFile, c.linkInPlace);
            ASSERT_TRUE (installertest::waitForStoredStateFile (stateFile));
            tree.setProperty ("NextPageToShow", 1, nullptr);
            ASSERT_TRUE (store.saveNow());

            if (c.replaced == Replaced::copiedAwayAndBack)
            {
                ASSERT_TRUE (quorvanetest::copyFolderAway (stateFolder, away) && quorvanetest::copyFolderBack (stateFolder, away));
            }
            else
            {
                ASSERT_TRUE (quorvanetest::moveBehindALink (config, otherDisk));
            }

            if (c.editedByTheUser)
            {
                auto edited = readTreeFile (stateFile);
                edited.setProperty ("NextPageToShow", 5, nullptr);
                juce::MemoryOutputStream out;
                edited.writeToStream (out);
                ASSERT_TRUE (stateFile.replaceWithData (out.getData(), out.getDataSize()));
            }

            // The bytes present after the replacement; when the copy is not the installer's own,
            // the file must still hold exactly these at the end.
            ASSERT_TRUE (stateFile.loadFileAsData (leftThere));

            // The save before the elevation, the next page, and the removal at a normal end.
            tree.setProperty ("NextPageToShow", 2, nullptr);
            // Two saves and a removal: both saves succeed when the copy is unchanged and both fail
            // when the user edited it, with one warning in all.
            firstStored = store.saveNow();
            tree.setProperty ("NextPageToShow", 3, nullptr);
            secondStored = store.saveNow();
            store.deleteFile();
        }
        const juce::String errors (testing::internal::GetCapturedStderr());
        const auto ours = !c.editedByTheUser;

        EXPECT_EQ (firstStored, ours) << errors;
        EXPECT_EQ (secondStored, ours) << errors;
        EXPECT_EQ (stateFile.existsAsFile(), !ours) << "only the installer's own state file is removed at its end\n"
                                                    << errors;
        EXPECT_EQ (quorvanetest::countOccurrences (errors, stateFile.getFullPathName() + ": was changed by another program"), ours ? 0 : 1) << errors;

        if (!ours)
        {
            juce::MemoryBlock onDisk;
            EXPECT_TRUE (stateFile.loadFileAsData (onDisk));
            EXPECT_TRUE (onDisk == leftThere) << "the user's copy is what the next start reads";
        }

        EXPECT_TRUE (savesInProgress (stateFile).isEmpty());
    }

    // The link and the folder moved to the other disk are outside the temporary folder's own
    // removal, so they are undone here first.
    quorvanetest::removeLinkAndFolderMoved (config, otherDisk);
    folder.getFile().deleteRecursively();
}
