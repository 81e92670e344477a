/*
 * Tests ValueTreeFile, which restores a juce::ValueTree from a settings file at construction and
 * stores later changes from a save thread named "ValueTreeFile". It also offers save, saveNow,
 * saveChangesNotYetStored, deleteFile and stopWaiting. The fixture gives each test a temporary
 * home. Helpers write raw bytes at the settings path, read the file back with JUCE's own reader,
 * and list what lies beside it. The tests check several things: when background saves land; how
 * damaged, cut, odd or foreign files are set aside or left alone; cleanup of `.saving-*` copies;
 * whole-file replacement under failure and concurrency; and refusal to write through links or over
 * files that another program put at the name. Captured stderr shows that each report is made once.
 */
#include "EarlierSettingsCopies.h"
#include "FolderCopies.h"
#include "FolderSnapshot.h"
#include "ForkedStep.h"
#include "TestSupport.h"
#include "ValueTreeFile.h"
#include "ValueTreeFileTestHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A tree written at start keeps this type, while saves from later changes write a tree typed
// "Transfer". Tests tell the start's own store apart from a change's save by the root type found
// on disk.
const juce::Identifier appType ("AppProperties");
const juce::Identifier uuidId ("AppUuid");

// Returns an invalid tree when the file cannot be opened, so checks such as hasType come out false
// while a save is still pending. The bytes are decoded by JUCE's reader, not by the file object's
// own reader.
juce::ValueTree readStored (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

// Stands for the application's defaults. At start the file object replaces this tree's properties
// and children with what it reads, or keeps them when nothing readable is there.
juce::ValueTree freshAppTree (const juce::String& uuid)
{
    juce::ValueTree tree (appType);
    tree.setProperty (uuidId, uuid, nullptr);
    return tree;
}

// Gives the binary form that JUCE's writer produces. Tests use it as the content of a sound
// settings file and compare kept or stored files against it byte for byte.
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** Settings as the hub saves them, about 270 bytes. */
juce::ValueTree realSettingsTree()
{
    // The nesting of three children, one of which has a child of its own, gives the cut and flip
    // tests many names, counts and values to damage. A full load is expected to bring back exactly
    // three children.
    juce::ValueTree ports ("MidiPortManagerProperties");
    ports.setProperty ("NumOutputs", 16, nullptr);
    ports.setProperty ("WantedNumOutputs", 16, nullptr);
    ports.setProperty ("PortConfiguration", "Partiscope Micro (4x4 Ports)", nullptr);

    juce::ValueTree merger ("MidiMergerProperties");
    merger.setProperty ("MergerPortActive", true, nullptr);
    merger.appendChild (juce::ValueTree ("Input").setProperty ("Name", "USB Keyboard", nullptr).setProperty ("Selected", true, nullptr), nullptr);

    juce::ValueTree tree ("Transfer");
    tree.setProperty (uuidId, "0b7f3c2a9d5e4f61a8c0e2b4d6f81357", nullptr);
    tree.appendChild (ports, nullptr);
    tree.appendChild (merger, nullptr);
    tree.appendChild (juce::ValueTree ("UiPersistentProperties").setProperty ("windowPosition", "10 20 600 400", nullptr), nullptr);
    return tree;
}

/** What a file object says, once, when it finds another program's file at its name. */
juce::String anotherProgramsFileAt (const juce::File& file)
{
    // Tests count how often this exact sentence appears in stderr to prove that a refusal is
    // reported once, not at every save that meets the file.
    return "Settings file " + file.getFullPathName() + ": was changed by another program";
}

// Both fragments belong to the report about another program's file. Tests look for them beside
// that report to check that it says the file is kept and that later changes are dropped.
const char* const keptForTheNextStart = "that file is kept as it is, and the next start reads it";
const char* const changesNotStored = "Changes made from now on are not stored";

/** Counts how often the watched tree is told of a change while the file object listens. */
struct ChangeCounter : juce::ValueTree::Listener
{
    // Each of the three callbacks counts. A count of zero after a first start shows the
    // constructor wrote nothing back into the tree when no file was there.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
    int changes = 0;
};

class ValueTreeFileTest : public quorvanetest::TempHomeTest
{
protected:
    juce::File settingsFile() const
    {
        // Each test reads and writes this one path under the temporary app-data folder. Its parent
        // folder is the one the file object creates and holds.
        return tempHome.getAppDataFolder().getChildFile ("Quorvane/Quorvane Hub/AppProperties.properties");
    }

    /** Every file in the settings folder other than the settings file itself. */
    juce::StringArray filesBesideSettings() const
    {
        juce::StringArray names;

        // Lists files and folders one level deep. An empty result after a save means no `.saving-`
        // copy, kept damaged copy or stray file was left behind.
        for (auto& f : settingsFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
            if (f != settingsFile())
                names.add (f.getFileName());

        return names;
    }

    juce::Array<juce::File> keptDamagedFiles() const
    {
        // The wildcard also matches files of the user's that only look like kept copies. Tests
        // that place such files check them separately by content.
        return settingsFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, settingsFile().getFileName() + ".damaged-*");
    }

    /** A settings folder holding only a settings file with these bytes. */
    bool writeOnlySettingsFile (const juce::MemoryBlock& contents)
    {
        // Removes the whole folder first, so kept copies or leftovers from an earlier round cannot
        // count towards this round's single kept file.
        settingsFile().getParentDirectory().deleteRecursively();

        // JUCE deletes a file that it is to replace with nothing.
        if (contents.isEmpty())
            return settingsFile().create().wasOk();

        // Folders are created before writing, because replaceWithData does not create the parent
        // path.
        return settingsFile().getParentDirectory().createDirectory() && settingsFile().replaceWithData (contents.getData(), contents.getSize());
    }

    /** After a start on a file that had to be refused: its bytes are kept aside as they were,
        the tree keeps its fresh content, and the save thread stores that in the file at once. */
    void expectKeptAsideAndRenewed (const juce::MemoryBlock& original, const juce::ValueTree& tree, const juce::String& freshUuid)
    {
        // Exactly one kept copy is expected. This holds only when each round starts from a folder
        // that writeOnlySettingsFile emptied.
        const auto kept = keptDamagedFiles();
        ASSERT_EQ (kept.size(), 1) << "the unreadable file is kept beside the new one";

        juce::MemoryBlock keptBytes;
        EXPECT_TRUE (kept[0].loadFileAsData (keptBytes));
        EXPECT_TRUE (keptBytes == original) << "the kept file holds what the unreadable one held";

        EXPECT_EQ (tree[uuidId].toString(), freshUuid) << "the tree keeps its fresh content";
        ASSERT_TRUE (waitForFirstSave()) << "the fresh tree is stored";
        const auto onDisk = readStored (settingsFile());
        EXPECT_EQ (onDisk.getType(), appType);
        EXPECT_EQ (onDisk[uuidId].toString(), freshUuid) << "the fresh uuid is stored at once";
    }

    /** Waits for the save thread to store the tree that a start without a readable file
        handed to it: the constructor itself never waits for the disk. */
    bool waitForFirstSave() { return waitForStoredType (appType, 5000); }

    // Runs the message loop while polling. The file object's timers and posted messages are
    // delivered meanwhile, which background saves need.
    bool waitForStoredType (const juce::Identifier& type, int timeoutMs)
    {
        return quorvanetest::runMessageLoopUntil ([&]
                                                  { return readStored (settingsFile()).hasType (type); },
                                                  timeoutMs);
    }
};
} // namespace

//==============================================================================
TEST_F (ValueTreeFileTest, FirstStartWritesTheTreeAndALaterStartRestoresIt)
{
    {
        auto tree = freshAppTree ("first-uuid");
        tree.appendChild (juce::ValueTree ("MidiPortManagerProperties").setProperty ("NumOutputs", 8, nullptr), nullptr);
        ChangeCounter counter;
        tree.addListener (&counter);

        // The folders exist as soon as the constructor returns, but the first store is left to the
        // save thread, so the checks below wait for it.
        ValueTreeFile stored (tree, settingsFile());
        EXPECT_TRUE (settingsFile().getParentDirectory().isDirectory()) << "the folders are made at once";

        ASSERT_TRUE (waitForFirstSave()) << "the file is stored at once by the save thread";
        const auto onDisk = readStored (settingsFile());
        EXPECT_EQ (onDisk.getType(), appType) << "the file written at start keeps the tree's own type";
        EXPECT_EQ (onDisk["AppUuid"], juce::var ("first-uuid"));
        EXPECT_EQ (tree["AppUuid"], juce::var ("first-uuid")) << "the tree is left as it was";
        EXPECT_EQ (tree.getNumChildren(), 1);
        EXPECT_FALSE (stored.saveAsXml.load());
        // With no file at the path, nothing is read back, so the listener must have heard no
        // change.
        EXPECT_EQ (counter.changes, 0) << "a first start reads nothing back into the tree";
        tree.removeListener (&counter);
    }

    // A second start with different fresh content. The constructor replaces the tree's properties
    // and children with the file's but keeps the tree's own type. `OnlyInFreshTree` disappearing
    // shows a replacement, not a merge.
    auto tree = freshAppTree ("second-uuid");
    tree.setProperty ("OnlyInFreshTree", 1, nullptr);
    ValueTreeFile stored (tree, settingsFile());

    EXPECT_EQ (tree.getType(), appType);
    EXPECT_EQ (tree["AppUuid"], juce::var ("first-uuid"));
    EXPECT_FALSE (tree.hasProperty ("OnlyInFreshTree"));
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ ((int) tree.getChild (0)["NumOutputs"], 8);
}

TEST_F (ValueTreeFileTest, OneChangeIsSavedAboutASecondLaterAsTransfer)
{
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());

    // A save would come a second after the change that started it: wait well beyond that.
    quorvanetest::runMessageLoopFor (1600);
    ASSERT_TRUE (readStored (settingsFile()).hasType (appType)) << "the read-back itself must start no save";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    tree.setProperty ("Changed", 1, nullptr);

    ASSERT_TRUE (waitForStoredType ("Transfer", 3000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // Elapsed time of 950 to 3000 ms means the single change was held back about a second, not
    // written at once and not left waiting much longer.
    EXPECT_GE (elapsed, 950.0);
    EXPECT_LE (elapsed, 3000.0);

    const auto onDisk = readStored (settingsFile());
    EXPECT_EQ ((int) onDisk["Changed"], 1);
    EXPECT_EQ (onDisk["AppUuid"], juce::var ("uuid"));
    EXPECT_EQ (filesBesideSettings(), juce::StringArray()) << "the save leaves no stray file behind";
}

TEST_F (ValueTreeFileTest, SteadyChangesAreSavedAtTheLatestAfterFiveSeconds)
{
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    double savedAt = 0;
    int counter = 0;

    // Sets a new value every 200 ms, each time waiting up to 200 ms for a "Transfer" save. The
    // loop ends at the first save seen or after 8000 ms.
    while (juce::Time::getMillisecondCounterHiRes() - start < 8000 && savedAt == 0)
    {
        tree.setProperty ("Counter", ++counter, nullptr);
        quorvanetest::runMessageLoopUntil ([&]
                                           { return readStored (settingsFile()).hasType ("Transfer"); },
                                           200);

        if (readStored (settingsFile()).hasType ("Transfer"))
            savedAt = juce::Time::getMillisecondCounterHiRes() - start;
    }

    ASSERT_GT (savedAt, 0.0) << "changes every 200 ms must not postpone the save for ever";
    // The save lands between 4.9 and 6.8 s after the first change, although no 200 ms pause ever
    // reached the one-second delay. A bound from the first change holds.
    EXPECT_GE (savedAt, 4900.0);
    EXPECT_LE (savedAt, 6800.0);
}

TEST_F (ValueTreeFileTest, AChangeShortlyBeforeQuitIsNotSaved)
{
    auto tree = freshAppTree ("uuid");
    {
        ValueTreeFile stored (tree, settingsFile());
        tree.setProperty ("LateChange", 1, nullptr);
        // The object is destroyed 300 ms after the change, before its one-second delay runs out.
        // The destructor alone does not store the pending change.
        quorvanetest::runMessageLoopFor (300);
    }

    // A further 1200 ms of message loop after destruction shows that no save of the dropped change
    // arrives later either.
    quorvanetest::runMessageLoopFor (1200);
    const auto onDisk = readStored (settingsFile());
    EXPECT_EQ (onDisk.getType(), appType);
    EXPECT_FALSE (onDisk.hasProperty ("LateChange"));
}

TEST_F (ValueTreeFileTest, AnOwnerThatAsksBeforeItQuitsKeepsTheChangesOfTheLastSecond)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&, ValueTreeFile&)> beforeAsking;
        bool fileExpected;
        bool lateChangeExpected;
    };

    // Each case names what happens before saveChangesNotYetStored, whether the file should still
    // exist afterwards, and whether it should hold the late change.
    const Case cases[] = {
        { "a change just made", [] (juce::ValueTree& tree, ValueTreeFile&)
          { tree.setProperty ("LateChange", 1, nullptr); },
          true, true },
        { "a change, then the file deleted as a finished installation does", [] (juce::ValueTree& tree, ValueTreeFile& stored)
          {
              tree.setProperty ("LateChange", 1, nullptr);
              stored.deleteFile();
          },
          false, false },
        { "nothing changed", [] (juce::ValueTree&, ValueTreeFile&) {}, true, false },
    };

    // The file's modification time is set this far back so that a rewrite can be told from none.
    // With nothing changed, the time must stay as it was.
    const juce::Time longAgo (2000, 0, 1, 0, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty folder, so the first start writes the tree and
        // waitForFirstSave sees it.
        settingsFile().getParentDirectory().deleteRecursively();
        auto tree = freshAppTree ("uuid");
        {
            ValueTreeFile stored (tree, settingsFile());
            ASSERT_TRUE (waitForFirstSave());
            ASSERT_TRUE (settingsFile().setLastModificationTime (longAgo));

            c.beforeAsking (tree, stored);
            // The call returns true in all three cases: a pending change is stored, a change
            // dropped by deleteFile leaves nothing pending, and no change means nothing to store.
            EXPECT_TRUE (stored.saveChangesNotYetStored (5000));
        }

        ASSERT_EQ (settingsFile().existsAsFile(), c.fileExpected);

        if (c.fileExpected)
        {
            EXPECT_EQ (readStored (settingsFile()).hasProperty ("LateChange"), c.lateChangeExpected);
            EXPECT_EQ (settingsFile().getLastModificationTime() == longAgo, !c.lateChangeExpected) << "a file with nothing new is not written again";
        }
    }
}

TEST_F (ValueTreeFileTest, AnEmptyFileIsKeptAsideReportedAndReplacedByTheFreshTreeAtOnce)
{
    // create() makes an empty file along with its folders. A zero-length file is the first damaged
    // kind refused.
    ASSERT_TRUE (settingsFile().create());
    auto tree = freshAppTree ("uuid");
    tree.appendChild (juce::ValueTree ("Child"), nullptr);

    // stderr is captured only around the constructor, because the refusal is reported during
    // construction. The report names the path, the kind of damage and the kept copy's name.
    testing::internal::CaptureStderr();
    ValueTreeFile stored (tree, settingsFile());
    const juce::String errors (testing::internal::GetCapturedStderr());

    EXPECT_TRUE (errors.contains (settingsFile().getFullPathName())) << errors;
    EXPECT_TRUE (errors.contains ("is empty")) << errors;
    EXPECT_TRUE (errors.contains (keptDamagedFiles().getFirst().getFileName())) << errors;

    EXPECT_EQ (tree.getType(), appType);
    EXPECT_EQ (tree.getNumChildren(), 1);
    // An empty MemoryBlock is what the kept copy of an empty file must hold.
    expectKeptAsideAndRenewed ({}, tree, "uuid");

    // Waits another 1200 ms: the start's store of the fresh tree must not also schedule a
    // "Transfer" save.
    quorvanetest::runMessageLoopFor (1200);
    EXPECT_TRUE (readStored (settingsFile()).hasType (appType)) << "storing the fresh tree must start no save of its own";
}

TEST_F (ValueTreeFileTest, AFileCutAtAnyLengthIsKeptAsideAndNeverReadAsASmallerTree)
{
    const auto whole = bytesOf (realSettingsTree());
    // More than 250 bytes, so the loop below tries that many cut points.
    ASSERT_GT (whole.getSize(), 250u);

    // Tries every prefix length from zero to one short of whole. The loop stops at the first
    // failure so a broken reader does not print hundreds of repeats.
    for (size_t length = 0; length < whole.getSize() && !HasFailure(); ++length)
    {
        SCOPED_TRACE ("cut to " + std::to_string (length) + " bytes");
        const juce::MemoryBlock cut (whole.getData(), length);
        ASSERT_TRUE (writeOnlySettingsFile (cut));

        auto tree = freshAppTree ("fresh-uuid");
        ValueTreeFile stored (tree, settingsFile());

        // A prefix must never load as a smaller tree, so the fresh tree's zero children must
        // remain.
        EXPECT_EQ (tree.getNumChildren(), 0);
        expectKeptAsideAndRenewed (cut, tree, "fresh-uuid");
    }

    // The whole file still loads.
    ASSERT_TRUE (writeOnlySettingsFile (whole));
    auto tree = freshAppTree ("fresh-uuid");
    ValueTreeFile stored (tree, settingsFile());
    EXPECT_EQ (tree[uuidId].toString(), "0b7f3c2a9d5e4f61a8c0e2b4d6f81357");
    EXPECT_EQ (tree.getNumChildren(), 3);
    EXPECT_TRUE (keptDamagedFiles().isEmpty());
}

TEST_F (ValueTreeFileTest, AFileWithFlippedBytesIsReadWholeOrKeptAside)
{
    const auto whole = bytesOf (realSettingsTree());
    // A fixed seed makes the 200 damaged files the same on every run, so a failure can be
    // reproduced from its trace.
    juce::Random random (24);
    int numKeptAside = 0;

    for (int run = 0; run < 200; ++run)
    {
        auto damaged = whole;
        juce::String flips;

        // Makes one to three changes per run. Each XORs a byte with a value from 1 to 255, so the
        // chosen byte is always changed.
        for (int flip = 1 + random.nextInt (3); --flip >= 0;)
        {
            const auto index = (size_t) random.nextInt ((int) damaged.getSize());
            damaged[index] = (char) (damaged[index] ^ (char) (1 + random.nextInt (255)));
            flips << (int) index << " ";
        }

        SCOPED_TRACE ("bytes changed at " + flips.toStdString());
        ASSERT_TRUE (writeOnlySettingsFile (damaged));

        auto tree = freshAppTree ("fresh-uuid");
        ValueTreeFile stored (tree, settingsFile());

        // Each run ends one of two ways: the file is refused and kept aside, or it is read.
        if (!keptDamagedFiles().isEmpty())
        {
            ++numKeptAside;
            expectKeptAsideAndRenewed (damaged, tree, "fresh-uuid");
            continue;
        }

        // Read as a tree: then it is the whole file's tree, which a save writes at full length.
        const auto read = ValueTreeFile::readContents (damaged, ValueTreeFile::Form::binary);
        EXPECT_EQ (bytesOf (read).getSize(), damaged.getSize()) << juce::String::toHexString (damaged.getData(), (int) damaged.getSize());
        juce::ValueTree expected (appType);
        // Built with appType because a load keeps the tree's own type and takes only properties
        // and children from the file.
        expected.copyPropertiesAndChildrenFrom (read, nullptr);
        EXPECT_TRUE (tree.isEquivalentTo (expected));
    }

    EXPECT_GT (numKeptAside, 100) << "most changed bytes make a file unreadable";
}

TEST (ValueTreeFileContents, AnXmlTextCutAtAnyLengthGivesTheWholeTreeOrNone)
{
    juce::MemoryOutputStream out;
    // Writes the XML form through the same function that saves use. Every prefix of its text is
    // then fed to the XML reader.
    ASSERT_TRUE (ValueTreeFile::writeContents (realSettingsTree(), out, ValueTreeFile::Form::xml));
    const auto whole = out.getMemoryBlock();
    const auto expected = ValueTreeFile::readContents (whole, ValueTreeFile::Form::xml);
    ASSERT_TRUE (expected.isEquivalentTo (realSettingsTree()));

    int numWhole = 0;

    for (size_t length = 0; length < whole.getSize(); ++length)
    {
        SCOPED_TRACE ("cut to " + std::to_string (length) + " bytes");
        const auto loaded = ValueTreeFile::readContents (juce::MemoryBlock (whole.getData(), length), ValueTreeFile::Form::xml);

        // Any prefix that does load must equal the whole tree. A cut may drop only trailing
        // line-end characters, never part of the tree.
        if (loaded.isValid())
        {
            ++numWhole;
            EXPECT_TRUE (loaded.isEquivalentTo (expected)) << loaded.toXmlString();
        }
    }

    EXPECT_LE (numWhole, 2) << "only the final line end may be missing";
}

TEST (ValueTreeFileContents, XmlTextMustEndWithItsRootElement)
{
    struct Case
    {
        const char* name;
        std::string_view text;
        bool readable;
    };

    using namespace std::string_view_literals;
    // Text is accepted only when the root element closes and nothing other than white space
    // follows it. A `>` inside quotes must not count as a tag's end.
    const Case cases[] = {
        { "self-closing root", "<A x=\"1\"/>", true },
        { "root with children and white space after it", "<?xml version=\"1.0\"?>\r\n<A><B y='>'/><C></C></A>\r\n\t ", true },
        { "a child of the root's own type cut after it", "<A><A/>", false },
        { "nested children cut before the root ends", "<A><B><C/></B>", false },
        { "a quoted \">\" cut", "<A x=\"a>", false },
        { "a second element after the root", "<A/><B/>", false },
        { "text after the root", "<A/>trailing", false },
        // Text stops at a zero byte, so whatever follows it would never be seen nor missed.
        { "a zero byte after the root", "<A/>\r\0<B x=\"1\"/>"sv, false },
        { "a zero byte inside the root", "<A>\0</A>"sv, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The string_view keeps the bytes after the zero byte, and the block is built from data
        // and size. Those bytes therefore really reach the reader.
        const juce::MemoryBlock contents (c.text.data(), c.text.size());
        EXPECT_EQ (ValueTreeFile::readContents (contents, ValueTreeFile::Form::xml).isValid(), c.readable);
    }
}

TEST_F (ValueTreeFileTest, APipeInPlaceOfTheFileIsKeptAsideWithoutBeingRead)
{
    settingsFile().getParentDirectory().createDirectory();
    // Makes a named pipe at the settings path. Opening it for reading would block with no writer,
    // so the constructor must refuse it on its kind alone.
    ASSERT_EQ (mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);

    auto tree = freshAppTree ("fresh-uuid");
    testing::internal::CaptureStderr();
    ValueTreeFile stored (tree, settingsFile()); // reading the pipe would wait for ever
    const juce::String errors (testing::internal::GetCapturedStderr());

    EXPECT_TRUE (errors.contains ("not a regular file")) << errors;
    const auto kept = keptDamagedFiles();
    ASSERT_EQ (kept.size(), 1);
    struct stat info;
    ASSERT_EQ (lstat (kept[0].getFullPathName().toRawUTF8(), &info), 0);
    // lstat confirms that the kept entry is still a pipe. It was renamed aside rather than read
    // and copied.
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "kept aside as it was";

    ASSERT_TRUE (waitForFirstSave());
    EXPECT_EQ (readStored (settingsFile())[uuidId].toString(), "fresh-uuid");
    tree.setProperty ("Changed", 1, nullptr);
    // After the refusal, the save thread stores the fresh tree and later changes are saved as
    // "Transfer" as usual.
    EXPECT_TRUE (waitForStoredType ("Transfer", 3000)) << "later saves work as usual";
}

TEST_F (ValueTreeFileTest, AFolderInPlaceOfTheFileIsReportedAndLeftAlone)
{
    const auto inside = settingsFile().getChildFile ("something of the user's");
    ASSERT_TRUE (settingsFile().createDirectory());
    // A folder with the user's file inside sits at the settings file's name. It must be reported
    // and left as it is.
    ASSERT_TRUE (inside.replaceWithText ("keep me"));

    auto tree = freshAppTree ("fresh-uuid");
    testing::internal::CaptureStderr();
    {
        ValueTreeFile stored (tree, settingsFile());
        tree.setProperty ("Changed", 1, nullptr);
        // The change plus 1200 ms of message loop gives any background save time to run. The file
        // object must still not write into, remove or move the folder.
        quorvanetest::runMessageLoopFor (1200);
    }
    const juce::String errors (testing::internal::GetCapturedStderr());

    EXPECT_TRUE (errors.contains (settingsFile().getFullPathName() + ": is a folder")) << errors;
    EXPECT_EQ (tree[uuidId].toString(), "fresh-uuid") << "the application runs on with its defaults";
    EXPECT_TRUE (settingsFile().isDirectory());
    EXPECT_EQ (inside.loadFileAsString(), "keep me");
    EXPECT_TRUE (keptDamagedFiles().isEmpty());
}

TEST_F (ValueTreeFileTest, OnlyTheNewestDamagedFilesAreKept)
{
    juce::StringArray keptContents;
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());

    // Each start finds a damaged text file and keeps it aside, making maxDamagedCopies + 3 kept
    // copies in all.
    for (int i = 0; i < ValueTreeFile::maxDamagedCopies + 3; ++i)
    {
        const juce::String contents ("damaged " + juce::String (i));
        ASSERT_TRUE (settingsFile().replaceWithText (contents));
        auto tree = freshAppTree ("fresh-uuid");
        ValueTreeFile stored (tree, settingsFile());
        keptContents.add (contents);
    }

    juce::StringArray found;
    for (const auto& kept : keptDamagedFiles())
        found.add (kept.loadFileAsString());

    // The one kept aside last, and the newest earlier ones beside it.
    found.sort (true);
    // Of the maxDamagedCopies + 3 copies, the newest maxDamagedCopies + 1 remain. The two oldest
    // contents are dropped from the expectation.
    keptContents.removeRange (0, 2);
    // Both lists are sorted so the order in which the folder lists its files does not matter.
    keptContents.sort (true);
    EXPECT_EQ (found.joinIntoString (","), keptContents.joinIntoString (","));
}

TEST_F (ValueTreeFileTest, AtStartTheSaveCopiesOfEndedProcessesAreRemoved)
{
    settingsFile().getParentDirectory().createDirectory();
    const auto ended = juce::String (quorvanetest::endedProcessId());
    const auto copyOf = [this] (const juce::String& fileName, const juce::String& owner)
    { return settingsFile().getSiblingFile (fileName + ".saving-" + owner); };

    const juce::File removed[] = { copyOf ("AppProperties.properties", ended + "-1"),
                                   copyOf ("AppProperties.properties", ended + "-2") };
    // Kept are the copies of this process and of its running parent, a copy with a non-numeric
    // owner, another file's copy, and names with a suffix after the counter or no counter at all.
    const juce::File kept[] = {
        copyOf ("AppProperties.properties", juce::String (getpid()) + "-9"),  // this process
        copyOf ("AppProperties.properties", juce::String (getppid()) + "-1"), // a running one
        copyOf ("AppProperties.properties", "unknown-1"),
        copyOf ("Other.properties", ended + "-1"), // not this file's
        // Names that only begin like those of the copies are the user's.
        copyOf ("AppProperties.properties", ended + "-1.bak"),
        copyOf ("AppProperties.properties", ended + "-"),
    };

    for (const auto& f : removed)
        ASSERT_TRUE (f.replaceWithText ("partial"));
    for (const auto& f : kept)
        ASSERT_TRUE (f.replaceWithText ("partial"));

    // Saves create their copies as new files; a link at such a name was put there by someone else.
    const auto link = copyOf ("AppProperties.properties", ended + "-3");
    const auto linkTarget = tempHome.getHome().getChildFile ("linked");
    ASSERT_TRUE (linkTarget.replaceWithText ("the user's own"));
    ASSERT_TRUE (linkTarget.createSymbolicLink (link, false));

    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());

    for (const auto& f : removed)
        EXPECT_FALSE (f.exists()) << f.getFileName();
    for (const auto& f : kept)
        EXPECT_TRUE (f.exists()) << f.getFileName();

    // The link at a leftover's name stays a link, and the file it leads to keeps the user's text.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (linkTarget.loadFileAsString(), juce::String ("the user's own"));
}

TEST_F (ValueTreeFileTest, SavesKilledMidWayLeaveNoCopiesAfterTheNextStart)
{
    const auto hasSaveCopy = [this]
    { return !settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.saving-*").isEmpty(); };

    // The saver, run with only a path, saves until it is killed. Each kill can leave its partly
    // written copy behind.
    const std::string saver = SETTINGS_SAVE_LOOP;
    const std::string path = settingsFile().getFullPathName().toStdString();

    for (int kill = 0; kill < 20; ++kill)
    {
        SCOPED_TRACE ("kill " + std::to_string (kill));
        const auto child = fork();

        if (child == 0)
        {
            execl (saver.c_str(), saver.c_str(), path.c_str(), (char*) nullptr);
            _exit (127);
        }

        ASSERT_GT (child, 0);

        // Ends the saver also when a check below gives up.
        struct Reaper
        {
            pid_t pid;

            ~Reaper()
            {
                int status = 0;
                ::kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }
        } const reaper{ child };

        // Copy names carry the saver's own process id. Copies left by earlier rounds' savers do
        // not count as this one writing.
        const auto isWritingItsOwnCopy = [&]
        { return !settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, settingsFile().getFileName() + ".saving-" + juce::String (child) + "-*").isEmpty(); };

        // Killed once a whole save has been stored and while one of its own is being written.
        // It is stopped first and looked at again, so that the copy seen is still there when the
        // kill lands. The bound only ends a saver that never gets there: starting it and writing
        // a few megabytes with a sync can take seconds on a loaded machine.
        for (bool midWay = false; !midWay;)
        {
            ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                            { return settingsFile().existsAsFile() && isWritingItsOwnCopy(); },
                                                            60000));
            int status = 0;
            ASSERT_EQ (::kill (child, SIGSTOP), 0);
            ASSERT_EQ (waitpid (child, &status, WUNTRACED), child);
            midWay = isWritingItsOwnCopy();

            if (!midWay)
                ::kill (child, SIGCONT);
        }
    }

    // The last round's kill left a partial copy. The start below has a leftover to clean up.
    ASSERT_TRUE (hasSaveCopy()) << "the last kill left its copy behind";

    auto tree = freshAppTree ("fresh-uuid");
    ValueTreeFile stored (tree, settingsFile());

    EXPECT_EQ (filesBesideSettings(), juce::StringArray());
    // "loop-uuid" is what the saver wrote, so the file holds the last whole save, not a partial
    // copy.
    EXPECT_EQ (tree[uuidId].toString(), "loop-uuid") << "the last whole save is loaded";
}

//==============================================================================
TEST_F (ValueTreeFileTest, ASaveReplacesTheWholeFileNeverAppending)
{
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());
    // The start's own store must land first, or it could come after the two saves below and
    // replace the small tree.
    ASSERT_TRUE (waitForFirstSave()) << "the start's own save must not land between the two";

    juce::ValueTree big ("Transfer");
    big.setProperty ("Padding", juce::String::repeatedString ("x", 5000), nullptr);
    ASSERT_TRUE (stored.save (big));
    const auto bigSize = settingsFile().getSize();

    juce::ValueTree small ("Transfer");
    small.setProperty ("A", 1, nullptr);
    ASSERT_TRUE (stored.save (small));

    juce::MemoryOutputStream expected;
    small.writeToStream (expected);
    // The file is both smaller than the big one and exactly the size of the small tree's bytes.
    // Nothing of the big save remains after the small one.
    EXPECT_LT (settingsFile().getSize(), bigSize);
    EXPECT_EQ ((size_t) settingsFile().getSize(), expected.getDataSize());
    EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (small));
}

TEST_F (ValueTreeFileTest, AFailedSaveLeavesThePreviousFileWhole)
{
    auto tree = freshAppTree ("kept-uuid");
    tree.appendChild (juce::ValueTree ("MidiMergerProperties").setProperty ("MergerPortActive", true, nullptr), nullptr);
    ValueTreeFile stored (tree, settingsFile());
    ASSERT_TRUE (waitForFirstSave());
    const auto before = readStored (settingsFile());
    ASSERT_TRUE (before.isValid());

    {
        // Nothing can be written, as on a full or failing disk.
        quorvanetest::ScopedFileSizeLimit noRoom (0);
        ASSERT_TRUE (noRoom.applied);

        juce::ValueTree replacement ("Transfer");
        replacement.setProperty ("Other", 1, nullptr);
        EXPECT_FALSE (stored.save (replacement));
        // The overload taking an XML element fails on null and does not touch the file.
        EXPECT_FALSE (stored.save (nullptr)) << "a missing XML element replaces nothing";

        tree.setProperty ("Changed", 1, nullptr);
        // 1600 ms lets the change's background save run and fail under the same limit. The stored
        // file must stay as it was.
        quorvanetest::runMessageLoopFor (1600);

        EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (before)) << "the stored settings must survive a failed save";
        EXPECT_EQ (filesBesideSettings(), juce::StringArray());
    }

    // With room again the next batch of changes is saved normally.
    tree.setProperty ("Changed", 2, nullptr);
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([this]
                                                    { return (int) readStored (settingsFile())["Changed"] == 2; },
                                                    3000));
}

TEST_F (ValueTreeFileTest, ASaveCutShortByTheDiskLeavesThePreviousFileWhole)
{
    auto tree = freshAppTree ("kept-uuid");
    ValueTreeFile stored (tree, settingsFile());
    ASSERT_TRUE (waitForFirstSave());
    const auto before = readStored (settingsFile());
    ASSERT_TRUE (before.isValid());

    juce::ValueTree big ("Transfer");
    big.setProperty ("Padding", juce::String::repeatedString ("x", 5000), nullptr);

    {
        // 1000 bytes is less than the big tree needs. The write gets part way and then fails,
        // standing for a short write.
        quorvanetest::ScopedFileSizeLimit limit (1000);
        ASSERT_TRUE (limit.applied);
        EXPECT_FALSE (stored.save (big)) << "a save that reached the disk only in part is no save";
    }

    EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (before)) << "the stored settings must survive a short write";
    EXPECT_EQ (filesBesideSettings(), juce::StringArray());

    // The very same tree saves once the limit is gone. The failure did not leave behind a copy or
    // a state that blocks the next save.
    EXPECT_TRUE (stored.save (big)) << "with room on the disk again the same save goes through";
    EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (big));
}

TEST_F (ValueTreeFileTest, XmlFormRoundTrips)
{
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());
    // `saveAsXml` is atomic and is read when each save is made. Setting it after construction
    // switches later saves to XML.
    stored.saveAsXml = true;

    tree.setProperty ("Name", "a & b", nullptr);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return settingsFile().loadFileAsString().contains ("<Transfer"); },
                                                    3000));

    const auto text = settingsFile().loadFileAsString();
    // Saved text starts with an XML declaration and uses CRLF line ends. The ampersand in the
    // value must come back unchanged after parsing.
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    auto element = juce::XmlDocument::parse (text);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("Name"), "a & b");
}

TEST_F (ValueTreeFileTest, ADamagedFileIsTreatedAsUnreadableInsteadOfTrusted)
{
    // Counts far beyond the file's size: JUCE's reader would try to reserve or read billions
    // of entries. Each damaged file must empty the tree quickly, as an unreadable one does.
    const auto hugeCount = [] (juce::MemoryOutputStream& out)
    { out.writeCompressedInt (0x7fffffff); };

    struct Case
    {
        const char* name;
        std::function<void (juce::MemoryOutputStream&)> write;
    };

    // The streams follow JUCE's layout: the type name, a compressed property count, each property
    // as a name and a value (a compressed size, a kind byte and data), then a compressed child
    // count. Each case breaks one part of this.
    const Case cases[] = {
        { "huge child count", [&] (auto& out)
          { out.writeString ("AppProperties"); out.writeCompressedInt (0); hugeCount (out); } },
        { "huge property count", [&] (auto& out)
          { out.writeString ("AppProperties"); hugeCount (out); } },
        { "huge array", [&] (auto& out)
          {
              out.writeString ("AppProperties");
              out.writeCompressedInt (1);
              out.writeString ("List");
              out.writeCompressedInt (3);
              out.writeByte (7);
              hugeCount (out);
          } },
        { "huge binary block", [&] (auto& out)
          {
              out.writeString ("AppProperties");
              out.writeCompressedInt (1);
              out.writeString ("Blob");
              hugeCount (out);
              out.writeByte (8);
          } },
        // Streams that JUCE's reader would take as a tree while they hold more, or something
        // its writer never writes.
        { "bytes after the tree", [&] (auto& out)
          { realSettingsTree().writeToStream (out); out.writeByte (0); } },
        { "a negative property count", [&] (auto& out)
          { out.writeString ("AppProperties"); out.writeCompressedInt (-1); } },
        { "a count of more than four bytes", [&] (auto& out)
          { out.writeString ("AppProperties"); out.writeByte (5); out.writeInt (1); out.writeByte (0); } },
        { "a value of an unknown kind", [&] (auto& out)
          {
              out.writeString ("AppProperties");
              out.writeCompressedInt (1);
              out.writeString ("AppUuid");
              out.writeCompressedInt (3);
              out.writeByte (42);
              out.writeShort (0);
              out.writeCompressedInt (0);
          } },
        { "an undefined value with bytes of its own", [&] (auto& out)
          {
              out.writeString ("AppProperties");
              out.writeCompressedInt (1);
              out.writeString ("AppUuid");
              out.writeCompressedInt (3);
              out.writeByte (9);
              out.writeShort (0);
              out.writeCompressedInt (0);
          } },
        { "a name that the end cuts off", [&] (auto& out)
          { out.writeString ("AppProperties"); out.writeCompressedInt (1); out.write ("AppUu", 5); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryOutputStream out;
        c.write (out);
        ASSERT_TRUE (writeOnlySettingsFile (out.getMemoryBlock()));

        auto tree = freshAppTree ("uuid");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ValueTreeFile stored (tree, settingsFile());

        // Each damaged file must be refused within a second. Huge counts must be rejected before
        // any attempt to reserve or read that many entries.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        expectKeptAsideAndRenewed (out.getMemoryBlock(), tree, "uuid");
        // The folder is removed after each case, so the next case's single kept copy is counted
        // from zero.
        settingsFile().getParentDirectory().deleteRecursively();
    }

    // A sound file with arrays, binary data and nested children still loads in full.
    juce::ValueTree sound ("Transfer");
    sound.setProperty ("List", juce::Array<juce::var>{ 1, "two", juce::Array<juce::var>{ 3.0 } }, nullptr);
    sound.setProperty ("Blob", juce::MemoryBlock ("abc", 3), nullptr);
    sound.setProperty ("Big", juce::int64 (1) << 40, nullptr);
    sound.appendChild (juce::ValueTree ("Child").setProperty ("X", true, nullptr), nullptr);
    sound.getChild (0).appendChild (juce::ValueTree ("Grandchild"), nullptr);
    ASSERT_TRUE (writeOnlySettingsFile (bytesOf (sound)));

    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());
    juce::ValueTree expected ("AppProperties");
    expected.copyPropertiesAndChildrenFrom (sound, nullptr);
    EXPECT_TRUE (tree.isEquivalentTo (expected)) << tree.toXmlString();
}

TEST_F (ValueTreeFileTest, SavesRunningAtTheSameTimeEachReplaceTheFileWhole)
{
    // A manual save and the save thread (or another process) may save at once: neither may
    // write into, delete or rename the other's copy.
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());
    ASSERT_TRUE (waitForFirstSave()) << "the start's own save must not land after the two";

    const auto makeTree = [] (const char* fill)
    {
        juce::ValueTree t ("Transfer");
        // 200000 characters make each save long enough for the two threads' writes to overlap on
        // disk.
        t.setProperty ("Padding", juce::String::repeatedString (fill, 200000), nullptr);
        return t;
    };

    const juce::ValueTree trees[] = { makeTree ("a"), makeTree ("b") };
    std::atomic<int> failures{ 0 };
    std::vector<std::thread> savers;

    for (auto& t : trees)
        savers.emplace_back ([&stored, &failures, t]
                             {
                                 for (int i = 0; i < 40; ++i)
                                     if (! stored.save (t))
                                         ++failures; });

    for (auto& saver : savers)
        saver.join();

    EXPECT_EQ (failures.load(), 0);
    const auto onDisk = readStored (settingsFile());
    // The file ends up as exactly one of the two trees, whole. No copy is left beside it.
    EXPECT_TRUE (onDisk.isEquivalentTo (trees[0]) || onDisk.isEquivalentTo (trees[1]));
    EXPECT_EQ (filesBesideSettings(), juce::StringArray());
}

TEST_F (ValueTreeFileTest, AValidDeepTreeLoadsInFullAndOnlyAnImpossibleDepthIsRefused)
{
    // Written by hand, level by level, so that writing the file needs no deep recursion.
    const auto writeNested = [this] (int depth)
    {
        // Root "Transfer" with one property. Each level then declares one child, named "Level",
        // with no property, except the deepest, which gets one property.
        juce::MemoryOutputStream out;
        out.writeString ("Transfer");
        out.writeCompressedInt (1);
        out.writeString ("AppUuid");
        juce::var ("deep-uuid").writeToStream (out);

        for (int level = 0; level < depth; ++level)
        {
            out.writeCompressedInt (1); // one child
            out.writeString ("Level");
            // Only the deepest level has a property. Its "Leaf" value is written after the loop.
            out.writeCompressedInt (level == depth - 1 ? 1 : 0);
        }

        out.writeString ("Leaf");
        // The leaf value is a nested array, so reading it also recurses through values, not just
        // children.
        juce::var (juce::Array<juce::var>{ juce::Array<juce::var>{ 1 } }).writeToStream (out);

        out.writeCompressedInt (0); // the deepest level has no children; every other has read its one

        settingsFile().getParentDirectory().createDirectory();
        return settingsFile().replaceWithData (out.getData(), out.getDataSize());
    };

    // Follows the first child down and counts the levels. With depth 300 it returns 300.
    const auto depthOf = [] (juce::ValueTree t)
    {
        int depth = 0;

        for (; t.getNumChildren() > 0; t = t.getChild (0))
            ++depth;

        return depth;
    };

    struct Case
    {
        const char* name;
        int depth;
        bool loads;
    };

    // The first two depths must load completely. 200000 levels must be refused as damaged and kept
    // aside, not allowed to overflow the stack.
    const Case cases[] = {
        { "deeper than the old limit of 256", 300, true },
        { "far deeper than any settings", 1200, true },
        { "deep enough to exhaust the stack", 200000, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeNested (c.depth));

        auto tree = freshAppTree ("fresh-uuid");
        ValueTreeFile stored (tree, settingsFile());

        if (!c.loads)
        {
            EXPECT_EQ (tree["AppUuid"], juce::var ("fresh-uuid")) << "refused as damaged, as an unreadable file is";
            EXPECT_EQ (keptDamagedFiles().size(), 1);
            continue;
        }

        EXPECT_EQ (tree["AppUuid"], juce::var ("deep-uuid"));
        EXPECT_EQ (depthOf (tree), c.depth);
    }
}

//==============================================================================
TEST_F (ValueTreeFileTest, TheFileKeptAsideNowSurvivesWhateverDatesTheEarlierCopiesCarry)
{
    // Cut to half its length, so the file is refused and kept aside in each case.
    const auto whole = bytesOf (realSettingsTree());
    const juce::MemoryBlock cut (whole.getData(), whole.getSize() / 2);

    // Earlier copies whose names would sort the copy kept now before all of them.
    for (const auto& c : quorvanetest::earlierCopiesDatedAfterTheClock (settingsFile().getFileName()))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeOnlySettingsFile (cut));

        // The earlier copies carry names dated after the current clock. A newest-by-name rule
        // would prune the copy kept now first, and this test guards against that.
        for (const auto& name : c.fileNames)
            ASSERT_TRUE (settingsFile().getSiblingFile (name).replaceWithText ("an earlier copy"));

        auto tree = freshAppTree ("fresh-uuid");
        ValueTreeFile stored (tree, settingsFile());

        int numHoldingTheCut = 0;

        for (const auto& kept : keptDamagedFiles())
        {
            juce::MemoryBlock bytes;
            numHoldingTheCut += kept.loadFileAsData (bytes) && bytes == cut ? 1 : 0;
        }

        // Exactly one kept file holds the cut bytes, so the copy kept now survived pruning.
        EXPECT_EQ (numHoldingTheCut, 1) << "the cut file is kept byte for byte";
        // Kept are the copy made now plus at most maxDamagedCopies earlier ones. With fewer names
        // than that, all of them stay.
        EXPECT_EQ (keptDamagedFiles().size(), juce::jmin (c.fileNames.size(), ValueTreeFile::maxDamagedCopies) + 1)
            << "the newest earlier copies are kept beside it";
    }
}

TEST_F (ValueTreeFileTest, EarlierCopiesGoByWhenTheirNamesSayTheyWereKeptAndNoOtherFileIsEverRemoved)
{
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    const auto now = juce::Time::getCurrentTime();
    const auto copyNamed = [this] (const juce::String& stamp)
    { return settingsFile().getSiblingFile (settingsFile().getFileName() + ".damaged-" + stamp); };

    // Seven copies whose times on disk say the opposite of their names (a copy kept by a rename
    // keeps the time it was written): the two named first are the ones to go.
    juce::Array<juce::File> earlier;

    for (int i = 0; i < 7; ++i)
    {
        // Names run from day 20 down to day 14 as i rises. Times on disk run the other way, so i =
        // 0 is named latest but dated oldest.
        const auto copy = copyNamed ("203001" + juce::String (20 - i) + "-120000");
        ASSERT_TRUE (copy.replaceWithText ("copy " + juce::String (i)));
        ASSERT_TRUE (copy.setLastModificationTime (now - juce::RelativeTime::hours (7 - i)));
        earlier.add (copy);
    }

    // Files of the user's that only look like copies; all of them older than any copy.
    const char* const lookAlikes[] = {
        "AppProperties.properties.damaged-20000101-000000.bak",
        "AppProperties.properties.damaged-20000101-000000-1",
        "AppProperties.properties.damaged-20000101-000000-02",
        "AppProperties.properties.damaged-2000",
        "AppProperties.properties.damaged-notes.txt",
        "AppProperties.properties.damaged-",
    };

    for (const auto* name : lookAlikes)
    {
        const auto f = settingsFile().getSiblingFile (name);
        ASSERT_TRUE (f.replaceWithText ("the user's own"));
        ASSERT_TRUE (f.setLastModificationTime (juce::Time (2000, 0, 1, 0, 0)));
    }

    ASSERT_TRUE (settingsFile().replaceWithText ("damaged now"));
    auto tree = freshAppTree ("fresh-uuid");
    ValueTreeFile stored (tree, settingsFile());

    // Copies i = 0 to 4 (named days 20 to 16) stay, while i = 5 and 6 (days 15 and 14) go,
    // although their disk times are the newest. Pruning goes by the stamp in the name.
    for (int i = 0; i < earlier.size(); ++i)
        EXPECT_EQ (earlier[i].existsAsFile(), i < 5) << earlier[i].getFileName();

    // None of the look-alikes is removed, even though each is older than every real copy. Only
    // names of the exact copy form are pruned.
    for (const auto* name : lookAlikes)
        EXPECT_EQ (settingsFile().getSiblingFile (name).loadFileAsString(), juce::String ("the user's own")) << name;

    juce::StringArray keptNow;
    for (const auto& kept : keptDamagedFiles())
        if (kept.loadFileAsString() == "damaged now")
            keptNow.add (kept.getFileName());

    EXPECT_EQ (keptNow.size(), 1) << "the file kept aside now survives, even with its name dated before the others";
}

namespace
{
/** A process of its own that holds an advisory lock on `file` until it is killed. */
pid_t holdLockInChildProcess (const juce::File& file)
{
    const std::string path = file.getFullPathName().toStdString();
    int locked[2];

    // The pipe tells the parent when the child holds the lock, so the test never checks before the
    // lock exists.
    if (pipe (locked) != 0)
        return -1;

    const auto child = fork();

    if (child == 0)
    {
        // The child opens the copy read-only, takes an exclusive flock, and reports. It then
        // pauses until it is killed, holding the lock all that time.
        const int fd = open (path.c_str(), O_RDONLY);

        if (fd >= 0 && flock (fd, LOCK_EX) == 0 && write (locked[1], "x", 1) == 1)
            for (;;)
                pause();

        _exit (1);
    }

    // The parent closes its write end first. A child that fails and exits makes read() return zero
    // rather than block for ever.
    close (locked[1]);
    char c = 0;
    const auto holds = read (locked[0], &c, 1) == 1;
    close (locked[0]);
    return holds ? child : -1;
}
} // namespace

TEST_F (ValueTreeFileTest, ASaveCopyThatAProcessHoldsLockedIsKeptUntilTheLockIsGone)
{
    // Named for a process that has ended here: a writer in another PID namespace (a container
    // sharing this HOME) has such a name, and holds the copy locked while it writes.
    settingsFile().getParentDirectory().createDirectory();
    const auto copy = settingsFile().getSiblingFile ("AppProperties.properties.saving-" + juce::String (quorvanetest::endedProcessId()) + "-1");
    ASSERT_TRUE (copy.replaceWithText ("being written"));

    const auto holder = holdLockInChildProcess (copy);
    ASSERT_GT (holder, 0);

    {
        auto tree = freshAppTree ("uuid");
        ValueTreeFile stored (tree, settingsFile());
    }

    // The copy is named for an ended process, but someone holds it locked. Start-up cleanup must
    // leave it alone.
    EXPECT_EQ (copy.loadFileAsString(), juce::String ("being written")) << "a copy that someone holds is no leftover";

    kill (holder, SIGKILL);
    waitpid (holder, nullptr, 0);

    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());
    // With the holder killed, the lock is gone. The next start treats the copy as a leftover and
    // removes it.
    EXPECT_FALSE (copy.exists()) << "once nobody holds it, it is a leftover";
}

namespace
{
/** The counters of the save copies of `processId` beside the settings file, highest first;
    {} when it has none. */
juce::Array<int> saveCopyCounters (const juce::File& settings, int processId)
{
    // Counters are read as the text after "<pid>-". Sorted and reversed, the newest copy's counter
    // comes first.
    const auto prefix = settings.getFileName() + ".saving-" + juce::String (processId) + "-";
    juce::Array<int> counters;

    for (const auto& f : settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix + "*"))
        counters.add (f.getFileName().substring (prefix.length()).getIntValue());

    counters.sort();
    std::reverse (counters.begin(), counters.end());
    return counters;
}

/** The process id in the name of any save copy beside the settings file, or 0. */
int anySaveCopyOwner (const juce::File& settings)
{
    const auto prefix = settings.getFileName() + ".saving-";

    for (const auto& f : settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix + "*"))
        return f.getFileName().substring (prefix.length()).getIntValue();

    return 0;
}

/** A process id that no process of this PID namespace has. */
int unusedProcessId()
{
    // kill with signal 0 checks only whether the id exists. ESRCH means no process in this
    // namespace has it.
    for (int candidate = 300;; ++candidate)
        if (kill (candidate, 0) != 0 && errno == ESRCH)
            return candidate;
}
} // namespace

TEST_F (ValueTreeFileTest, AWriterInAnotherPidNamespaceSavesOnThroughStartsInThisOne)
{
    // The writer's copy is renamed away at the end of each save: a name is read once and kept.
    const auto owner = [this]
    { return anySaveCopyOwner (settingsFile()); };

    // Ends the writer, and with it its PID namespace, however the test ends.
    struct ScopedWriter
    {
        ~ScopedWriter() { process.kill(); }
        juce::ChildProcess process;
    } writer;

    // The writer finds its settings stored, as one that has run for a while does: the first
    // save of a start that found no file would refuse the file that a start here made meanwhile.
    auto writersTree = freshAppTree ("loop-uuid");
    // A few megabytes of padding make each of the writer's saves take long enough to be caught in
    // progress.
    writersTree.setProperty ("Padding", juce::String::repeatedString ("x", 4 << 20), nullptr);
    ASSERT_TRUE (writeOnlySettingsFile (bytesOf (writersTree)));

    // The writer gets a process id that is free here, as a writer in a container would. A
    // process of this namespace may take that id meanwhile (ids wrap round on a busy machine):
    // then the writer is started again under another.
    int ownerId = 0;
    juce::String whyNot;

    for (int attempt = 0; attempt < 5 && ownerId == 0; ++attempt)
    {
        const auto writerId = unusedProcessId();
        // unshare gives the shell a new PID namespace. The shell sets ns_last_pid to writerId - 1,
        // so the saver it then starts ("$0" with path "$2") gets writerId inside it. Here that id
        // belongs to no process.
        const juce::StringArray command{ "unshare", "--pid", "--fork", "--kill-child", "--mount-proc",
                                         "sh", "-c", "echo $1 > /proc/sys/kernel/ns_last_pid && \"$0\" \"$2\"; exit $?",
                                         SETTINGS_SAVE_LOOP, juce::String (writerId - 1), settingsFile().getFullPathName() };

        if (!writer.process.start (command))
            GTEST_SKIP() << "unshare cannot be started here";

        int seen = 0;

        // Waits up to 20 s for a copy to appear or the writer to end. Where neither user
        // namespaces nor unshare work, the test is skipped.
        if (!quorvanetest::runMessageLoopUntil ([&]
                                                {
                                                    seen = owner();
                                                    return seen != 0 || !writer.process.isRunning(); },
                                                20000) ||
            seen == 0)
            GTEST_SKIP() << "no writer in a PID namespace of its own here: " << writer.process.readAllProcessOutput();

        // The id read from the copy's name must not exist here. Otherwise a start here would see a
        // live owner, and the case would not test anything.
        if (kill (seen, 0) != 0 && errno == ESRCH)
        {
            ownerId = seen;
            break;
        }

        whyNot << "the writer's process id " << seen << " is in use here too; ";
        writer.process.kill();
        writer.process.waitForProcessToFinish (5000);

        // Removes the rejected writer's copies so the next attempt's copy is the only one found.
        for (const auto& copy : settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, settingsFile().getFileName() + ".saving-*"))
            copy.deleteFile();
    }

    if (ownerId == 0)
        GTEST_SKIP() << whyNot;

    // Each round waits for a copy in progress, then starts a file object here, whose cleanup sees
    // an ended process id and a locked copy. The writer must then reach a higher counter and still
    // be running.
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        int writing = 0;
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        {
                                                            const auto counters = saveCopyCounters (settingsFile(), ownerId);
                                                            writing = counters.isEmpty() ? 0 : counters[0];
                                                            return writing > 0 || !writer.process.isRunning(); },
                                                        20000));

        {
            auto tree = freshAppTree ("uuid");
            ValueTreeFile stored (tree, settingsFile());
        }

        // The writer has finished that save once it writes the next one, or it has ended.
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        {
                                                            const auto counters = saveCopyCounters (settingsFile(), ownerId);
                                                            return (!counters.isEmpty() && counters[0] > writing) || !writer.process.isRunning(); },
                                                        20000));
        ASSERT_TRUE (writer.process.isRunning()) << "the writer's save failed: " << writer.process.readAllProcessOutput();
    }
}

//==============================================================================
TEST_F (ValueTreeFileTest, AFailedBackgroundSaveIsReportedOnceAndTriedAgainUntilStored)
{
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());
    ASSERT_TRUE (waitForFirstSave());
    const auto before = readStored (settingsFile());

    testing::internal::CaptureStderr();
    {
        // Room for the error report, none for the settings, as on a nearly full disk.
        quorvanetest::ScopedFileSizeLimit noRoom (2000);
        ASSERT_TRUE (noRoom.applied);

        // Saved about a second later, then tried again every half second.
        tree.setProperty ("Padding", juce::String::repeatedString ("x", 5000), nullptr);
        quorvanetest::runMessageLoopFor (2500);

        // A newer change replaces the copy that could not be saved.
        tree.setProperty ("Changed", 2, nullptr);
        quorvanetest::runMessageLoopFor (1600);

        // An owner about to quit waits no longer than it said for a disk that refuses.
        EXPECT_FALSE (stored.saveChangesNotYetStored (300));

        // Every failed try left the stored file as it was before the padding.
        EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (before)) << "the stored settings stay whole";
    }

    // Room again, and no further change: the newest copy is stored all the same.
    const auto storedAtLast = quorvanetest::runMessageLoopUntil ([this]
                                                                 { return (int) readStored (settingsFile())["Changed"] == 2; },
                                                                 5000);
    const juce::String errors (testing::internal::GetCapturedStderr());

    EXPECT_TRUE (storedAtLast);
    EXPECT_EQ (readStored (settingsFile())["Padding"].toString().length(), 5000);
    EXPECT_EQ (tree[uuidId].toString(), "uuid") << "the tree itself is left as it is";

    // Many tries failed, but "could not be saved" appears exactly once.
    EXPECT_EQ (quorvanetest::countOccurrences (errors, "could not be saved"), 1) << "reported once, not at every try:\n"
                                                                                 << errors;
    EXPECT_TRUE (errors.contains (settingsFile().getFullPathName())) << errors;
}

//==============================================================================
namespace
{
/** Holds every background save before it writes, as a disk that stops answering does, until
    the test lets it go, or the watchdog does after watchdogMs: the sign that the test's own
    thread was kept from doing so. The watchdog lets go before a file object's destructor
    would give up on its save thread. */
class HeldSaves
{
public:
    explicit HeldSaves (int watchdogMs)
        : watchdog ([this, watchdogMs]
                    {
                        // The watchdog waits on the gate for up to watchdogMs. If nobody let go by
                        // then, it records that and lets go itself, so a blocked test still ends.
                        if (!gate.wait (watchdogMs))
                        {
                            letGoByWatchdog = true;
                            gate.signal();
                        } })
    {
    }

    // Letting go first ends the watchdog's wait at once, so join() does not wait out the full
    // period.
    ~HeldSaves()
    {
        letGo();
        watchdog.join();
    }

    bool isHolding() const { return holding; }
    void letGo() { gate.signal(); }
    bool wasLetGoByTheWatchdog() const { return letGoByWatchdog; }

private:
    void hold()
    {
        // Only the thread named "ValueTreeFile" is held. Saves made on the message thread or on
        // test threads pass through the hook.
        const auto* thread = juce::Thread::getCurrentThread();

        if (thread == nullptr || thread->getThreadName() != "ValueTreeFile")
            return;

        holding = true;
        // The gate is a manual-reset event. Once signalled, it stays open, and every later save
        // passes without being held.
        gate.wait();
        holding = false;
    }

    juce::WaitableEvent gate{ true };
    std::atomic<bool> holding{ false };
    std::atomic<bool> letGoByWatchdog{ false };
    std::thread watchdog;
    // Declared last, the hook is installed after the gate and watchdog exist and, by reverse
    // destruction order, removed before them.
    const ValueTreeFileTestHooks::ScopedBeforeWrite hook{ [this] (const juce::File&)
                                                          { hold(); } };
};

/** The longest time the message thread went without running a 10 ms timer. */
class MessageThreadGaps : private juce::Timer
{
public:
    // A 10 ms timer on the message thread. Any long gap between its callbacks means the message
    // thread was busy or blocked.
    MessageThreadGaps() { startTimer (10); }
    ~MessageThreadGaps() override { stopTimer(); }

    double getLongestMs() const { return longestMs; }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestMs = juce::jmax (longestMs, now - lastMs);
        lastMs = now;
    }

    // Starts at construction, so the first gap counted runs from when the timer was created.
    double lastMs = juce::Time::getMillisecondCounterHiRes();
    double longestMs = 0;
};

constexpr int watchdogMs = 4000;
} // namespace

TEST_F (ValueTreeFileTest, AnOwnerWaitsForAHeldSaveNoLongerThanItSaidOrUntilItStopsWaiting)
{
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());
    ASSERT_TRUE (waitForFirstSave());
    const auto before = readStored (settingsFile());
    HeldSaves held (watchdogMs);

    tree.setProperty ("Changed", 1, nullptr);
    // Waits until the save thread is parked in the hook, so the change's save is held before any
    // call below.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return held.isHolding(); },
                                                    5000));

    testing::internal::CaptureStderr();
    EXPECT_FALSE (stored.saveChangesNotYetStored (300)) << "the held save is not stored";
    // The watchdog has not fired, so the 300 ms call returned by its own bound, well before the
    // 4000 ms watchdog.
    EXPECT_FALSE (held.wasLetGoByTheWatchdog()) << "the wait outlasted its bound, until the held save was let go";

    // Another thread, as a second quit signal does, ends a wait with a bound far beyond it.
    std::thread stopper ([&]
                         {
                             juce::Thread::sleep (200);
                             // stopWaiting, called from another thread after 200 ms, ends a wait
                             // whose bound is 60 s, with the watchdog still not fired.
                             stored.stopWaiting(); });
    EXPECT_FALSE (stored.saveChangesNotYetStored (60000));
    stopper.join();
    EXPECT_FALSE (held.wasLetGoByTheWatchdog()) << "stopWaiting did not end the wait";
    // The held save is still in progress on its thread. Ending the wait does not cancel it.
    EXPECT_TRUE (stored.isSaving());
    const juce::String errors (testing::internal::GetCapturedStderr());

    EXPECT_TRUE (errors.contains ("the last changes were not stored within 300 ms")) << errors;
    EXPECT_TRUE (errors.contains ("when waiting for them was stopped")) << errors;
    EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (before)) << "the stored file stays whole";

    // The disk answers again: the change is stored after all.
    held.letGo();
    // Once let go, the held save writes the change after all.
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([this]
                                                    { return (int) readStored (settingsFile())["Changed"] == 1; },
                                                    5000));
}

TEST_F (ValueTreeFileTest, AChangeDuringAHeldSaveLeavesTheMessageThreadFreeAndIsStoredAfterIt)
{
    auto tree = freshAppTree ("uuid");
    // Created before the file object, so the start's own store is the first save held.
    HeldSaves held (watchdogMs);
    ValueTreeFile stored (tree, settingsFile());

    tree.setProperty ("Changed", 1, nullptr);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return held.isHolding(); },
                                                    5000));

    // A change while the disk holds the save, and the tick that hands it over a second later.
    double longestGapMs = 0;
    {
        // The gaps are measured only while the second change is made and while the one-second tick
        // that hands it to the busy save thread comes due.
        const MessageThreadGaps gaps;
        tree.setProperty ("Changed", 2, nullptr);
        quorvanetest::runMessageLoopFor (1600);
        longestGapMs = gaps.getLongestMs();
    }

    const auto stuck = held.wasLetGoByTheWatchdog();
    held.letGo();

    EXPECT_FALSE (stuck) << "the message thread waited for the held save";
    // A gap under a second means the message thread kept turning and did not block on the held
    // save.
    EXPECT_LT (longestGapMs, 1000.0) << "the message thread went " << longestGapMs << " ms without a turn";

    // Once the disk answers, the first change is written and the second after it.
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([this]
                                                    { return (int) readStored (settingsFile())["Changed"] == 2; },
                                                    5000));
}

//==============================================================================
TEST_F (ValueTreeFileTest, ASaveNeverWritesThroughWhatIsAlreadyAtTheNameOfItsCopy)
{
    // The settings exist, so the saving process saves only when told, under names that start
    // from its own process id, which is known here before it saves.
    ASSERT_TRUE (writeOnlySettingsFile (bytesOf (freshAppTree ("old-uuid"))));
    const auto victim = tempHome.getHome().getChildFile ("someone else's file");
    const auto missing = tempHome.getHome().getChildFile ("never created");
    ASSERT_TRUE (victim.replaceWithText ("not the settings"));
    struct stat before;
    ASSERT_EQ (stat (settingsFile().getFullPathName().toRawUTF8(), &before), 0);

    const std::string saver = SETTINGS_SAVE_LOOP;
    const std::string path = settingsFile().getFullPathName().toStdString();
    int go[2];
    ASSERT_EQ (pipe (go), 0);
    // The child blocks on the pipe before exec, so its process id, which names its copies, is
    // known while the traps are set.
    const auto child = fork();

    if (child == 0)
    {
        char c = 0;
        if (read (go[0], &c, 1) == 1)
            execl (saver.c_str(), saver.c_str(), path.c_str(), "1", (char*) nullptr);
        _exit (127);
    }

    close (go[0]);
    const auto copyName = [&] (int counter)
    { return settingsFile().getSiblingFile ("AppProperties.properties.saving-" + juce::String (child) + "-" + juce::String (counter)); };

    // Three traps sit at the saver's first three copy names: a link to a file, a link to a path
    // that does not exist, and a file of its own.
    EXPECT_TRUE (victim.createSymbolicLink (copyName (1), false));
    EXPECT_TRUE (missing.createSymbolicLink (copyName (2), false));
    EXPECT_TRUE (copyName (3).replaceWithText ("left by an earlier process"));

    // Releases the child. Run with "1", the saver saves once and exits, with a status of zero only
    // when that save succeeded.
    EXPECT_EQ (write (go[1], "x", 1), 1);
    close (go[1]);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the save goes through under a fresh name";
    EXPECT_EQ (victim.loadFileAsString(), juce::String ("not the settings"));
    // Following the dangling link would have created this file. It is still absent.
    EXPECT_FALSE (missing.exists());
    EXPECT_EQ (copyName (3).loadFileAsString(), juce::String ("left by an earlier process"));

    struct stat info;
    ASSERT_EQ (lstat (settingsFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode)) << "the settings file is a file of its own";
    // A new inode at the name shows the save put a new file in place rather than writing into the
    // old one.
    EXPECT_NE (info.st_ino, before.st_ino) << "a new file took the place of the old one";
    // The saver's constructor replaced its tree with the stored one, so the single save wrote back
    // "old-uuid".
    EXPECT_EQ (readStored (settingsFile())[uuidId].toString(), juce::String ("old-uuid"));
}

//==============================================================================
TEST_F (ValueTreeFileTest, EveryKindOfValueThatJuceWritesIsLoaded)
{
    struct Case
    {
        const char* name;
        juce::var value;
    };

    // One case for each kind of value that JUCE's writer produces, including void, undefined and
    // an array holding both.
    const Case cases[] = {
        { "int", 7 },
        { "true", true },
        { "false", false },
        { "double", 2.5 },
        { "text", "words" },
        { "int64", juce::int64 (1) << 40 },
        { "array", juce::Array<juce::var>{ 1, juce::var::undefined(), juce::var() } },
        { "binary", juce::var (juce::MemoryBlock ("abc", 3)) },
        { "void", juce::var() },
        { "undefined", juce::var::undefined() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree written ("Transfer");
        written.setProperty ("Value", c.value, nullptr);
        written.setProperty (uuidId, "stored-uuid", nullptr);
        ASSERT_TRUE (writeOnlySettingsFile (bytesOf (written)));

        auto tree = freshAppTree ("fresh-uuid");
        ValueTreeFile stored (tree, settingsFile());

        EXPECT_TRUE (keptDamagedFiles().isEmpty()) << "a file JUCE wrote is not damaged";
        EXPECT_EQ (tree[uuidId].toString(), juce::String ("stored-uuid"));
        EXPECT_TRUE (tree.hasProperty ("Value"));
        // The loaded value compares equal to the one written, so no kind is lost or converted.
        EXPECT_EQ (tree["Value"], c.value);
    }
}

//==============================================================================
TEST_F (ValueTreeFileTest, AFailedSaveAtStartOrSaveNowIsReportedOnceAndTriedAgainUntilStored)
{
    struct Case
    {
        const char* name;
        bool failsAtStart;     // the save of a first start, or a later saveNow
        bool deletedMeanwhile; // deleteFile while the failed save waits to be tried again
    };

    const Case cases[] = {
        { "the save of a first start", true, false },
        { "saveNow", false, false },
        { "saveNow, then deleteFile", false, true },
    };

    const auto padding = juce::String::repeatedString ("x", 5000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().getParentDirectory().deleteRecursively();
        auto tree = freshAppTree ("first-uuid");
        std::unique_ptr<ValueTreeFile> stored;

        // For the saveNow cases the object exists before the limit, and its first store succeeds.
        // For the start case it is built under the limit, so that store fails.
        if (!c.failsAtStart)
        {
            stored = std::make_unique<ValueTreeFile> (tree, settingsFile());
            ASSERT_TRUE (waitForFirstSave());
        }

        const auto before = readStored (settingsFile());
        tree.setProperty ("Padding", padding, nullptr);

        testing::internal::CaptureStderr();
        {
            // Room for the error report, none for the settings, as on a nearly full disk.
            quorvanetest::ScopedFileSizeLimit noRoom (2000);
            ASSERT_TRUE (noRoom.applied);

            if (c.failsAtStart)
                stored = std::make_unique<ValueTreeFile> (tree, settingsFile());
            else
                EXPECT_FALSE (stored->saveNow());

            // Tried again every half second meanwhile, each time in vain.
            quorvanetest::runMessageLoopFor (1600);
            EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (before)) << "the stored settings stay as they were";

            // deleteFile comes while a failed save waits for its next retry. That pending save
            // must not recreate the file later.
            if (c.deletedMeanwhile)
                stored->deleteFile();
        }

        // Room again, and no further change.
        const auto storedAtLast = quorvanetest::runMessageLoopUntil ([this]
                                                                     { return readStored (settingsFile())["Padding"].toString().length() == 5000; },
                                                                     c.deletedMeanwhile ? 1600 : 5000);
        stored.reset(); // waits for the save thread, and so for its report of the save
        const juce::String errors (testing::internal::GetCapturedStderr());

        EXPECT_EQ (quorvanetest::countOccurrences (errors, "could not be saved"), 1) << "reported once, not at every try:\n"
                                                                                     << errors;
        EXPECT_TRUE (errors.contains (settingsFile().getFullPathName())) << errors;

        if (c.deletedMeanwhile)
        {
            EXPECT_FALSE (settingsFile().exists()) << "a removed file is not brought back by the save that failed before";
            continue;
        }

        EXPECT_TRUE (storedAtLast) << "stored once there is room\n"
                                   << errors;

        if (!storedAtLast)
            continue;

        // The retried save writes what the failed one would have: the tree itself, with its own
        // type.
        EXPECT_EQ (readStored (settingsFile()).getType(), appType) << "the tree itself, as the failed save would have written it";
        EXPECT_TRUE (errors.contains ("saved after all")) << errors;

        // The next start finds the uuid made at this one.
        auto nextStart = freshAppTree ("second-uuid");
        // A restart with fresh content finds "first-uuid". The retried save stored the uuid made
        // at the earlier start.
        const ValueTreeFile restarted (nextStart, settingsFile());
        EXPECT_EQ (nextStart[uuidId].toString(), "first-uuid");
    }
}

//==============================================================================
namespace
{
/** A folder outside the settings folder, holding files named as the settings file and the
    copies beside it are named: a settings file, a save copy of an ended process, a damaged
    settings file kept aside, and more kept copies than are ever kept. */
juce::File makeOutsideFolder (const juce::File& home)
{
    const auto outside = home.getChildFile ("outside");
    outside.deleteRecursively();
    outside.createDirectory();

    // Decoys at the settings names: a damaged file to set aside, a leftover copy to clean up, and
    // more kept copies than would survive pruning. Any action taken through a link changes this
    // folder.
    outside.getChildFile ("AppProperties.properties").replaceWithText ("damaged: not a tree");
    outside.getChildFile ("AppProperties.properties.saving-" + juce::String (quorvanetest::endedProcessId()) + "-1").replaceWithText ("left behind");

    for (int i = 1; i <= ValueTreeFile::maxDamagedCopies + 2; ++i)
        outside.getChildFile ("AppProperties.properties.damaged-2000010" + juce::String (i) + "-000000").replaceWithText ("kept aside");

    return outside;
}
} // namespace

TEST_F (ValueTreeFileTest, NothingOutsideIsTouchedThroughALinkPutInPlaceOfTheFolderAfterStart)
{
    struct Action
    {
        const char* name;
        std::function<void (ValueTreeFile&, juce::ValueTree&)> run;
        const char* reported;
    };

    const Action actions[] = {
        { "saveNow", [] (ValueTreeFile& stored, juce::ValueTree&)
          { EXPECT_FALSE (stored.saveNow()); },
          "could not be saved" },
        { "a background save", [] (ValueTreeFile&, juce::ValueTree& tree)
          {
              tree.setProperty ("Changed", 1, nullptr);
              quorvanetest::runMessageLoopFor (1600);
          },
          "could not be saved" },
        { "deleteFile", [] (ValueTreeFile& stored, juce::ValueTree&)
          { stored.deleteFile(); },
          "could not be removed" },
    };

    const auto folder = settingsFile().getParentDirectory();
    // The settings folder is moved here in one variant and deleted in the other, before a link to
    // outside takes its path.
    const auto movedAside = tempHome.getHome().getChildFile ("moved aside");

    for (const auto moveAside : { true, false })
    {
        for (const auto& action : actions)
        {
            SCOPED_TRACE (juce::String (action.name) + (moveAside ? ", the folder moved aside" : ", the folder removed"));
            folder.deleteRecursively();
            movedAside.deleteRecursively();
            const auto outside = makeOutsideFolder (tempHome.getHome());

            auto tree = freshAppTree ("uuid");
            ValueTreeFile stored (tree, settingsFile());

            // The start's own save, made on the save thread, comes first: one that met the swap
            // would make the only report of that failure before the action is watched.
            ASSERT_TRUE (waitForFirstSave());

            // The swap, between the start and the save.
            ASSERT_TRUE (moveAside ? folder.moveFileTo (movedAside) : folder.deleteRecursively());
            ASSERT_TRUE (outside.createSymbolicLink (folder, false));
            const auto outsideBefore = quorvanetest::describeFolder (outside);
            const auto movedBefore = quorvanetest::describeFolder (movedAside);

            testing::internal::CaptureStderr();
            action.run (stored, tree);
            const juce::String errors (testing::internal::GetCapturedStderr());

            EXPECT_EQ (quorvanetest::describeFolder (outside), outsideBefore) << "nothing outside is written, renamed or removed";
            EXPECT_EQ (quorvanetest::describeFolder (movedAside), movedBefore) << "nor in the folder that the path no longer leads to";
            EXPECT_TRUE (errors.contains (action.reported)) << errors;
            // The report names the folder and says it is no longer the one the file object started
            // with. It has noticed the swap instead of following the new link.
            EXPECT_TRUE (errors.contains ("its folder " + folder.getFullPathName() + " is no longer the folder it was")) << errors;
        }
    }
}

TEST_F (ValueTreeFileTest, AFolderThatIsALinkAtStartIsNeitherCleanedUpNorReadNorWrittenThroughWhenRefused)
{
    const auto folder = settingsFile().getParentDirectory();
    const auto outside = makeOutsideFolder (tempHome.getHome());
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (folder, false));
    const auto outsideBefore = quorvanetest::describeFolder (outside);

    auto tree = freshAppTree ("fresh-uuid");
    testing::internal::CaptureStderr();
    {
        // Leftovers and damaged copies to clean up, a damaged file to set aside, the fresh tree
        // to store at once, later changes and the removal: none of it through the link.
        ValueTreeFile stored (tree, settingsFile(), HeldFolder::Links::notFollowed);
        tree.setProperty ("Changed", 1, nullptr);
        quorvanetest::runMessageLoopFor (1600);
        EXPECT_FALSE (stored.saveNow());
        stored.deleteFile();
    }
    const juce::String errors (testing::internal::GetCapturedStderr());

    EXPECT_EQ (quorvanetest::describeFolder (outside), outsideBefore);
    EXPECT_EQ (tree[uuidId].toString(), "fresh-uuid") << "the application runs on with its defaults";
    EXPECT_TRUE (errors.contains ("cannot be reached, as its folder " + folder.getFullPathName() + " is a link, which is not followed")) << errors;
    // The report says that nothing is stored until the next start, so the application runs on with
    // defaults.
    EXPECT_TRUE (errors.contains ("nothing is stored in its place until the next start")) << errors;
}

TEST_F (ValueTreeFileTest, AUsersOwnLinkToTheFolderOrTheFileIsFollowedAndTheSettingsKept)
{
    struct Case
    {
        const char* name;
        bool folderIsLink;
    };

    const Case cases[] = {
        { "the settings folder is a link", true },
        { "the settings file is a link", false },
    };

    const auto folder = settingsFile().getParentDirectory();
    const auto elsewhere = tempHome.getHome().getChildFile ("dotfiles");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        elsewhere.deleteRecursively();
        ASSERT_TRUE (elsewhere.createDirectory());
        const auto stored = elsewhere.getChildFile (settingsFile().getFileName());
        const auto bytes = bytesOf (freshAppTree ("stored-uuid").setProperty ("Kept", 1, nullptr));
        ASSERT_TRUE (stored.replaceWithData (bytes.getData(), bytes.getSize()));

        ASSERT_TRUE (folder.getParentDirectory().createDirectory());
        // Either the folder is a link to the other folder, or a real folder holds a link to the
        // stored file.
        ASSERT_TRUE (c.folderIsLink ? elsewhere.createSymbolicLink (folder, false)
                                    : (folder.createDirectory() && stored.createSymbolicLink (settingsFile(), false)));

        auto tree = freshAppTree ("fresh-uuid");
        {
            ValueTreeFile file (tree, settingsFile());
            // With links followed, the stored settings are read through either kind of link.
            EXPECT_EQ (tree[uuidId].toString(), "stored-uuid") << "the settings are read through the link";
            EXPECT_EQ ((int) tree["Kept"], 1);

            tree.setProperty ("Changed", 2, nullptr);
            EXPECT_TRUE (file.saveNow());
        }

        const auto saved = readStored (settingsFile());
        EXPECT_EQ (saved[uuidId].toString(), "stored-uuid");
        EXPECT_EQ ((int) saved["Changed"], 2) << "and saved where the settings are read from";
        // When the file itself is a link, the save puts a regular file at its name. The file the
        // link led to stays as it was.
        EXPECT_TRUE (c.folderIsLink || !settingsFile().isSymbolicLink()) << "a save replaces the link at the file's name, never what it leads to";
        // The other folder holds only its one settings file, with no copy or kept file left there.
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFiles), 1) << "no copy or damaged file is left elsewhere";
    }
}

TEST_F (ValueTreeFileTest, AFileOrFolderThatCannotBeReadAtStartIsReportedAndNeverStoredOver)
{
    const auto folder = settingsFile().getParentDirectory();

    struct Case
    {
        const char* name;
        juce::File linkAt; // the link into the volume: what is below it is in the volume
        const char* reported;
    };

    const Case cases[] = {
        { "the folder above the folder above is a link to a volume not mounted yet", folder.getParentDirectory().getParentDirectory(), "cannot be reached" },
        { "the folder above is a link to a volume not mounted yet", folder.getParentDirectory(), "cannot be reached" },
        { "the folder is a link to a volume not mounted yet", folder, "cannot be reached" },
        { "the file is a link to a volume not mounted yet", settingsFile(), "is a link that leads nowhere now" },
    };

    const auto volume = tempHome.getHome().getChildFile ("volume");
    const auto notMounted = tempHome.getHome().getChildFile ("volume not mounted yet");
    const auto storedBytes = bytesOf (realSettingsTree());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The settings file's path relative to the link's parent. Creating it under the unmounted
        // folder puts the file exactly where the link will lead once that folder takes the
        // volume's name.
        const auto inVolume = settingsFile().getRelativePathFrom (c.linkAt.getParentDirectory());

        // Links left by the case before.
        for (const auto& link : { folder.getParentDirectory().getParentDirectory(), folder.getParentDirectory(), folder })
            if (link.isSymbolicLink())
                link.deleteFile();

        folder.deleteRecursively();
        volume.deleteRecursively();
        ASSERT_TRUE (notMounted.getChildFile (inVolume).getParentDirectory().createDirectory());
        ASSERT_TRUE (notMounted.getChildFile (inVolume).replaceWithData (storedBytes.getData(), storedBytes.getSize()));
        ASSERT_TRUE (c.linkAt.getParentDirectory().createDirectory());
        // The link points into `volume`, which does not exist yet, so the link leads nowhere at
        // start.
        ASSERT_TRUE (volume.getChildFile (c.linkAt.getFileName()).createSymbolicLink (c.linkAt, false));

        auto tree = freshAppTree ("fresh-uuid");
        testing::internal::CaptureStderr();
        {
            ValueTreeFile file (tree, settingsFile());
            EXPECT_EQ (tree[uuidId].toString(), "fresh-uuid") << "the application runs on with its defaults";

            // A change, then the volume comes: saves, their retries and the owner's own would
            // all land now.
            tree.setProperty ("Changed", 1, nullptr);
            // Renaming the folder to `volume` makes the link resolve, standing for a volume being
            // mounted after start.
            ASSERT_TRUE (notMounted.moveFileTo (volume));
            quorvanetest::runMessageLoopFor (1600);
            EXPECT_FALSE (file.saveNow());
            // True because nothing is pending: after a start that could not reach the file,
            // changes are not queued.
            EXPECT_TRUE (file.saveChangesNotYetStored (1000)) << "nothing is waiting to be stored";
            file.deleteFile();
        }
        const juce::String errors (testing::internal::GetCapturedStderr());

        EXPECT_TRUE (errors.contains ("Settings file " + settingsFile().getFullPathName() + ": " + c.reported)) << errors;
        EXPECT_TRUE (errors.contains ("nothing is stored in its place until the next start")) << errors;

        juce::MemoryBlock onDisk;
        EXPECT_TRUE (volume.getChildFile (inVolume).loadFileAsData (onDisk));
        // Once the volume appears, no save, retry or removal writes the stored bytes over.
        EXPECT_TRUE (onDisk == storedBytes) << "the stored settings are never written over";
        EXPECT_TRUE (c.linkAt.isSymbolicLink()) << "nor the user's link";

        // The next start reads them.
        auto nextStart = freshAppTree ("second-uuid");
        const ValueTreeFile restarted (nextStart, settingsFile());
        EXPECT_EQ (nextStart[uuidId].toString(), realSettingsTree()[uuidId].toString());
    }
}

TEST_F (ValueTreeFileTest, TheFirstSaveOfAStartWithoutAFileNeverReplacesOneMadeMeanwhile)
{
    struct Case
    {
        const char* name;
        bool firstSaveFails; // the first save fails for want of room and is tried again
        bool removedAtOnce;  // the owner removes the file as soon as the user's is there
    };

    // The user's settings appear just before the first save lands: as the first save is
    // written, or while a first save that failed waits for its next try.
    const Case cases[] = {
        { "the first save", false, false },
        { "a first save tried again", true, false },
        { "a first save tried again, then the owner's removal", true, true },
    };

    const auto usersBytes = bytesOf (realSettingsTree());
    // Writes into the file at the name directly, as another program would. Returns true only if
    // the bytes and the flush succeed.
    const auto putUsersFile = [&]
    {
        juce::FileOutputStream out (settingsFile());
        return out.openedOk() && out.write (usersBytes.getData(), usersBytes.getSize()) && (out.flush(), out.getStatus().wasOk());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().getParentDirectory().deleteRecursively();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());

        auto tree = freshAppTree ("fresh-uuid");
        tree.setProperty ("Padding", juce::String::repeatedString ("x", 5000), nullptr);
        std::atomic<bool> put{ false };

        testing::internal::CaptureStderr();
        {
            std::unique_ptr<ValueTreeFile> file;

            if (c.firstSaveFails)
            {
                // Room for the error report and the user's file, none for the settings.
                quorvanetest::ScopedFileSizeLimit noRoom (2000);
                ASSERT_TRUE (noRoom.applied);
                // Built under the 2000-byte limit, which fits the user's file but not the padded
                // tree, so the first store fails and is retried.
                file = std::make_unique<ValueTreeFile> (tree, settingsFile());
                // 700 ms lets at least one retry fail before the user's file is put in place.
                quorvanetest::runMessageLoopFor (700);
                put = putUsersFile();

                if (c.removedAtOnce)
                    file->deleteFile();
            }
            else
            {
                const ValueTreeFileTestHooks::ScopedBeforeWrite appears ([&] (const juce::File&)
                                                                         {
                                                                             // exchange(true) lets only the first call through
                                                                             // the hook put the file, even if the hook is called
                                                                             // again. `put` then holds whether the write
                                                                             // succeeded.
                                                                             if (!put.exchange (true))
                                                                                 put = putUsersFile(); });
                file = std::make_unique<ValueTreeFile> (tree, settingsFile());
                ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                                { return put.load(); },
                                                                5000));
            }

            // Tries again, later changes, the owner's own saves and its removal.
            quorvanetest::runMessageLoopFor (1200);
            ASSERT_TRUE (put) << "the user's file could not be put in place";
            tree.setProperty ("Changed", 1, nullptr);
            EXPECT_FALSE (file->saveNow());
            EXPECT_TRUE (file->saveChangesNotYetStored (1000)) << "nothing is waiting to be stored";
            file->deleteFile();
        }
        const juce::String errors (testing::internal::GetCapturedStderr());

        // The report about another program's file is made once, whether the first save, a retry or
        // a removal met the file.
        EXPECT_EQ (quorvanetest::countOccurrences (errors, anotherProgramsFileAt (settingsFile())), 1) << errors;
        EXPECT_TRUE (errors.contains (keptForTheNextStart)) << errors;
        EXPECT_TRUE (errors.contains (changesNotStored)) << errors;

        juce::MemoryBlock onDisk;
        EXPECT_TRUE (settingsFile().loadFileAsData (onDisk));
        EXPECT_TRUE (onDisk == usersBytes) << "the user's file is never written over";
        // The user's bytes are unchanged and nothing is left beside them.
        EXPECT_EQ (filesBesideSettings(), juce::StringArray()) << "and no copy is left beside it";

        // The next start reads it.
        auto nextStart = freshAppTree ("second-uuid");
        const ValueTreeFile restarted (nextStart, settingsFile());
        EXPECT_EQ (nextStart[uuidId].toString(), realSettingsTree()[uuidId].toString());
    }
}

TEST_F (ValueTreeFileTest, AFolderGoneOrMadeAgainIsHeldAnewAndOnlyALinkInItsPlaceIsRefused)
{
    enum class Then
    {
        removed,
        removedAndMadeAgain,
        replacedByALink,
        parentReplacedByALink
    };

    struct Case
    {
        const char* name;
        HeldFolder::Links linkInPlace;
        Then then;
        bool stored; // the change reaches the settings file at the folder's path
    };

    // The `stored` column expects a removed or remade folder to be held anew and stored into, and
    // a link at its path or its parent's to be refused.
    const Case cases[] = {
        { "removed", HeldFolder::Links::followed, Then::removed, true },
        { "removed and made again", HeldFolder::Links::followed, Then::removedAndMadeAgain, true },
        { "replaced by a link", HeldFolder::Links::followed, Then::replacedByALink, false },
        { "refusing links: removed", HeldFolder::Links::notFollowed, Then::removed, true },
        { "refusing links: removed and made again", HeldFolder::Links::notFollowed, Then::removedAndMadeAgain, true },
        { "refusing links: replaced by a link", HeldFolder::Links::notFollowed, Then::replacedByALink, false },
        { "refusing links: the folder above replaced by a link", HeldFolder::Links::notFollowed, Then::parentReplacedByALink, false },
    };

    const auto folder = settingsFile().getParentDirectory();
    const auto parent = folder.getParentDirectory();
    const auto outsideParent = tempHome.getHome().getChildFile ("outside parent");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        outsideParent.deleteRecursively();
        const auto outside = makeOutsideFolder (tempHome.getHome());
        // A real folder named like the settings folder, under a folder the parent's path may later
        // lead to.
        ASSERT_TRUE (outsideParent.getChildFile (folder.getFileName()).createDirectory());

        auto tree = freshAppTree ("uuid");
        ValueTreeFile stored (tree, settingsFile(), c.linkInPlace);
        ASSERT_TRUE (waitForFirstSave());
        ASSERT_EQ (readStored (settingsFile())[uuidId].toString(), "uuid");

        // What the user, a clean-up tool or someone else does while the program runs.
        ASSERT_TRUE (c.then == Then::parentReplacedByALink ? parent.deleteRecursively() : folder.deleteRecursively());

        if (c.then == Then::removedAndMadeAgain)
        {
            ASSERT_TRUE (folder.createDirectory());
        }

        if (c.then == Then::replacedByALink)
        {
            ASSERT_TRUE (outside.createSymbolicLink (folder, false));
        }

        if (c.then == Then::parentReplacedByALink)
        {
            ASSERT_TRUE (outsideParent.createSymbolicLink (parent, false));
        }

        const auto outsideBefore = quorvanetest::describeFolder (outside);
        const auto outsideParentBefore = quorvanetest::describeFolder (outsideParent);

        testing::internal::CaptureStderr();
        tree.setProperty ("Changed", 1, nullptr);
        const auto changeStored = quorvanetest::runMessageLoopUntil ([&]
                                                                     { return (int) readStored (settingsFile())["Changed"] == 1; },
                                                                     c.stored ? 8000 : 1600);
        const juce::String errors (testing::internal::GetCapturedStderr());

        EXPECT_EQ (changeStored, c.stored) << errors;
        EXPECT_EQ (quorvanetest::describeFolder (outside), outsideBefore) << "nothing is written through a link";
        EXPECT_EQ (quorvanetest::describeFolder (outsideParent), outsideParentBefore) << "nothing is written through a link";

        if (c.stored)
        {
            // The whole tree, not just the change, was written into the remade or new folder.
            EXPECT_EQ (readStored (settingsFile())[uuidId].toString(), "uuid") << "the whole tree is stored";
            EXPECT_FALSE (folder.isSymbolicLink());
        }
        else
        {
            EXPECT_TRUE (errors.contains ("could not be saved (its folder " + folder.getFullPathName() + " is no longer the folder it was")) << errors;
        }

        // Deletes the link at the parent's path, so the next case creates a real parent again.
        if (c.then == Then::parentReplacedByALink)
            parent.deleteFile();
    }
}

TEST_F (ValueTreeFileTest, AFileAtItsNameThatItNeitherReadNorWroteIsNeverStoredOver)
{
    enum class Swap
    {
        folder, // another folder, holding the user's settings, at the folder's path
        file    // the user's file renamed over the one stored, in the same folder
    };

    struct Case
    {
        const char* name;
        bool fileAtStart; // read at start, rather than made by the first save
        Swap swap;
        HeldFolder::Links linkInPlace;
    };

    const Case cases[] = {
        { "another folder at the path after a first save", false, Swap::folder, HeldFolder::Links::followed },
        { "another folder at the path after a start that read the file", true, Swap::folder, HeldFolder::Links::followed },
        { "refusing links: another folder at the path after a start that read the file", true, Swap::folder, HeldFolder::Links::notFollowed },
        { "another file at the name after a first save", false, Swap::file, HeldFolder::Links::followed },
        { "another file at the name after a start that read the file", true, Swap::file, HeldFolder::Links::followed },
    };

    const auto folder = settingsFile().getParentDirectory();
    const auto usersFolder = tempHome.getHome().getChildFile ("the user's volume");
    const auto setAside = tempHome.getHome().getChildFile ("the folder of the start");
    const auto usersBytes = bytesOf (realSettingsTree());
    const auto storedBytes = bytesOf (freshAppTree ("stored-uuid"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        usersFolder.deleteRecursively();
        setAside.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (usersFolder.createDirectory());
        ASSERT_TRUE (usersFolder.getChildFile (settingsFile().getFileName()).replaceWithData (usersBytes.getData(), usersBytes.getSize()));

        if (c.fileAtStart)
        {
            ASSERT_TRUE (settingsFile().replaceWithData (storedBytes.getData(), storedBytes.getSize()));
        }

        auto tree = freshAppTree ("fresh-uuid");
        int foldersChanged = 0;
        // Swapping the folder brings one notice of the new folder at the path. Swapping the file
        // in the same folder brings none.
        const int expectedNotices = c.swap == Swap::folder ? 1 : 0;
        testing::internal::CaptureStderr();
        {
            ValueTreeFile file (tree, settingsFile(), c.linkInPlace);
            // The callback is set after construction. The start's own notices, if any, go to
            // nobody.
            file.onFolderChanged = [&]
            { ++foldersChanged; };

            if (!c.fileAtStart)
            {
                ASSERT_TRUE (waitForFirstSave());
            }

            // A volume mounted on the folder, a backup put back, a file of the user's moved in.
            if (c.swap == Swap::folder)
            {
                // Moves this folder aside and the user's folder to its path, as a mount or a
                // restored backup would.
                ASSERT_TRUE (folder.moveFileTo (setAside));
                ASSERT_TRUE (usersFolder.moveFileTo (folder));
            }
            else
            {
                // Renames the user's file over the stored one, in the same folder.
                ASSERT_TRUE (usersFolder.getChildFile (settingsFile().getFileName()).moveFileTo (settingsFile()));
            }

            // A background save, the owner's own save, the last changes at a quit, a removal.
            tree.setProperty ("Changed", 1, nullptr);
            quorvanetest::runMessageLoopFor (1700);
            tree.setProperty ("Changed", 2, nullptr);
            EXPECT_FALSE (file.saveNow());
            tree.setProperty ("Changed", 3, nullptr);
            EXPECT_TRUE (file.saveChangesNotYetStored (1000)) << "nothing is waiting to be stored";
            file.deleteFile();

            // The notice is posted by whichever save first finds the folder: a save thread that
            // comes late leaves that to the owner's own save, and no loop has run since. One
            // still posted when the file object goes is never delivered.
            quorvanetest::runMessageLoopUntil ([&]
                                               { return foldersChanged == expectedNotices; },
                                               5000);
        }
        const juce::String errors (testing::internal::GetCapturedStderr());

        juce::MemoryBlock onDisk;
        EXPECT_TRUE (settingsFile().loadFileAsData (onDisk));
        // Every save and the removal left the user's bytes in place.
        EXPECT_TRUE (onDisk == usersBytes) << "the user's file is never written over; the file object said:\n"
                                           << errors;
        EXPECT_EQ (filesBesideSettings(), juce::StringArray()) << "and no copy is left beside it";
        EXPECT_EQ (quorvanetest::countOccurrences (errors, anotherProgramsFileAt (settingsFile())), 1)
            << "said once:\n"
            << errors;
        EXPECT_TRUE (errors.contains (keptForTheNextStart)) << errors;
        EXPECT_TRUE (errors.contains (changesNotStored)) << errors;
        EXPECT_EQ (foldersChanged, expectedNotices) << "the owner hears of the folder now at the path";

        // The next start reads it.
        auto nextStart = freshAppTree ("second-uuid");
        const ValueTreeFile restarted (nextStart, settingsFile());
        EXPECT_EQ (nextStart[uuidId].toString(), realSettingsTree()[uuidId].toString());
    }
}

namespace
{
/** Puts `bytes` at `target` as a sync tool, `sed -i` or an editor that saves by rename does:
    a new file beside it, renamed over it. */
bool putByRename (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // Writes a new file beside the target and renames it over the target. The name then leads to a
    // new inode, even with identical bytes.
    const auto beside = target.getSiblingFile ("another program's copy");
    return beside.replaceWithData (bytes.getData(), bytes.getSize()) && ::rename (beside.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

/** Writes `bytes` into the file at `target` itself (the same file, cut and written again), as
    `cat >` or an editor that saves in place does. */
bool putInPlace (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // Truncates and rewrites the same inode, so only the bytes at the name change.
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto written = ::write (fd, bytes.getData(), bytes.getSize());
    ::close (fd);
    // Counts as success only when every byte was written in one call.
    return written == (ssize_t) bytes.getSize();
}

juce::MemoryBlock bytesAt (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST_F (ValueTreeFileTest, WhatAnotherProgramDoesAtTheNameDecidesWhetherLaterChangesAreStored)
{
    enum class Act
    {
        sameBytesByRename,
        bytesReadAtStartByRename,
        sameBytesInPlace,
        otherBytesByRename,
        otherBytesInPlace,
        removed,
        folderAwayAndBack, // another folder at the path (a volume mounted), stored in, then gone
    };

    struct Case
    {
        const char* name;
        Act act;
        bool storedOn; // later changes are stored; otherwise the other program's file is kept
    };

    // Identical bytes at the name, the bytes read at start, or a removal let saving go on. Other
    // bytes, by rename or in place, mean another program's file, which is kept.
    const Case cases[] = {
        { "the same bytes, by rename (a sync tool, sed -i that changes nothing)", Act::sameBytesByRename, true },
        { "the bytes read at start, by rename", Act::bytesReadAtStartByRename, true },
        { "the same bytes, written in place", Act::sameBytesInPlace, true },
        { "other bytes, by rename", Act::otherBytesByRename, false },
        { "other bytes, written in place", Act::otherBytesInPlace, false },
        { "the file removed", Act::removed, true },
        { "the path leads to another folder, then back to this one", Act::folderAwayAndBack, true },
    };

    const auto folder = settingsFile().getParentDirectory();
    const auto setAside = tempHome.getHome().getChildFile ("the folder hidden meanwhile");
    const auto otherFolder = tempHome.getHome().getChildFile ("the other folder, gone again");
    const auto readAtStart = bytesOf (freshAppTree ("stored-uuid"));
    const auto usersBytes = bytesOf (realSettingsTree());

    const auto waitWithoutTheLoopUntilStored = [&] (int changed)
    {
        // Polls the file without running the message loop. The save thread must store while this
        // thread gives the loop no turn.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        while ((int) readStored (settingsFile())["Changed"] != changed && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
    };

    // Outlive the hook, which the save thread may still be leaving as the case goes on.
    std::atomic<bool> backgroundWriteBegun{ false };
    // Declared outside the loop so that the hook's captures stay valid if the save thread is still
    // leaving it when a case ends.
    juce::WaitableEvent loopStopped;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setAside.deleteRecursively();
        otherFolder.deleteRecursively();
        ASSERT_TRUE (writeOnlySettingsFile (readAtStart));

        backgroundWriteBegun = false;
        loopStopped.reset();
        auto tree = freshAppTree ("fresh-uuid");
        int foldersChanged = 0;
        // Moving the folder away and back gives two notices: one for the new folder at the path
        // and one for the original folder returning.
        const int expectedNotices = c.act == Act::folderAwayAndBack ? 2 : 0;
        testing::internal::CaptureStderr();
        {
            ValueTreeFile file (tree, settingsFile());
            file.onFolderChanged = [&]
            { ++foldersChanged; };
            ASSERT_EQ (tree[uuidId].toString(), "stored-uuid");

            tree.setProperty ("Changed", 1, nullptr);
            // This save makes the written bytes the file's recorded content. `written` is what the
            // file object last stored there.
            ASSERT_TRUE (file.saveNow());
            const auto written = bytesAt (settingsFile());

            switch (c.act)
            {
                case Act::sameBytesByRename:
                    ASSERT_TRUE (putByRename (settingsFile(), written));
                    break;
                case Act::bytesReadAtStartByRename:
                    ASSERT_TRUE (putByRename (settingsFile(), readAtStart));
                    break;
                case Act::sameBytesInPlace:
                    ASSERT_TRUE (putInPlace (settingsFile(), written));
                    break;
                case Act::otherBytesByRename:
                    ASSERT_TRUE (putByRename (settingsFile(), usersBytes));
                    break;
                case Act::otherBytesInPlace:
                    ASSERT_TRUE (putInPlace (settingsFile(), usersBytes));
                    break;
                case Act::removed:
                    ASSERT_TRUE (settingsFile().deleteFile());
                    break;
                // A new folder gets the settings by saveNow, then goes away, and the original
                // folder with its older file comes back.
                case Act::folderAwayAndBack:
                    ASSERT_TRUE (folder.moveFileTo (setAside));
                    ASSERT_TRUE (folder.createDirectory());
                    tree.setProperty ("InTheOtherFolder", 1, nullptr);
                    ASSERT_TRUE (file.saveNow()) << "a folder without settings gets them";
                    ASSERT_TRUE (folder.moveFileTo (otherFolder));
                    ASSERT_TRUE (setAside.moveFileTo (folder));
                    break;
            }

            // A background save, the owner's own save, the last changes at a quit.
            tree.setProperty ("Changed", 2, nullptr);

            // The save thread posts its notice of the folder before it stores. On a busy machine
            // this thread may run no loop from the moment the save thread begins to write until
            // the file shows the change: held so here.
            if (c.storedOn)
            {
                // Holds only the save thread's write. It marks the write as begun and waits until
                // the test stops running the loop.
                const ValueTreeFileTestHooks::ScopedBeforeWrite holdTheWrite ([&] (const juce::File&)
                                                                              {
                                                                                  if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                                                                                      return;

                                                                                  backgroundWriteBegun = true;
                                                                                  loopStopped.wait (5000); });
                ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                                { return backgroundWriteBegun.load(); },
                                                                5000));
                // From here the test runs no loop while the background save stores Changed == 2.
                loopStopped.signal();
                waitWithoutTheLoopUntilStored (2);
            }

            quorvanetest::runMessageLoopUntil ([&]
                                               { return (int) readStored (settingsFile())["Changed"] == 2; },
                                               2500);
            tree.setProperty ("Changed", 3, nullptr);
            // saveNow succeeds only in the cases where saving goes on.
            EXPECT_EQ (file.saveNow(), c.storedOn);
            tree.setProperty ("Changed", 4, nullptr);
            // True in every case: a stored change leaves nothing pending, and a refused file drops
            // changes rather than queueing them.
            EXPECT_TRUE (file.saveChangesNotYetStored (3000)) << "nothing is waiting to be stored";

            // A notice still posted when the file object goes is never delivered.
            quorvanetest::runMessageLoopUntil ([&]
                                               { return foldersChanged == expectedNotices; },
                                               5000);
        }
        const juce::String errors (testing::internal::GetCapturedStderr());
        const auto said = quorvanetest::countOccurrences (errors, anotherProgramsFileAt (settingsFile()));

        if (c.storedOn)
        {
            EXPECT_EQ ((int) readStored (settingsFile())["Changed"], 4) << "every later change is stored; the file object said:\n"
                                                                        << errors;
            EXPECT_EQ (said, 0) << errors;
        }
        else
        {
            EXPECT_TRUE (bytesAt (settingsFile()) == usersBytes) << "the other program's file is kept byte for byte; the file object said:\n"
                                                                 << errors;
            EXPECT_EQ (said, 1) << "said once:\n"
                                << errors;
            EXPECT_TRUE (errors.contains (keptForTheNextStart)) << errors;
            EXPECT_TRUE (errors.contains (changesNotStored)) << errors;
            // The file was read at start, so the report must not say the program runs with
            // defaults.
            EXPECT_FALSE (errors.contains ("running with defaults")) << "the file was read at start:\n"
                                                                     << errors;
        }

        EXPECT_EQ (filesBesideSettings(), juce::StringArray()) << "no copy is left beside it";
        EXPECT_EQ (foldersChanged, expectedNotices) << "the owner hears of each folder the path leads to";

        // What the next start reads.
        auto nextStart = freshAppTree ("second-uuid");
        const ValueTreeFile restarted (nextStart, settingsFile());

        if (c.storedOn)
        {
            // The next start reads the last change and the uuid stored before any act.
            EXPECT_EQ ((int) nextStart["Changed"], 4);
            EXPECT_EQ (nextStart[uuidId].toString(), "stored-uuid");
        }
        else
        {
            EXPECT_EQ (nextStart[uuidId].toString(), realSettingsTree()[uuidId].toString());
        }
    }
}

namespace
{
/** The bytes this thread has read from files (and anything else) so far, as the system counts
    them; -1 where it does not say. */
juce::int64 bytesReadByThisThread()
{
    // Reads this thread's I/O counters. `rchar` counts bytes read through any read call, files
    // included.
    const auto io = juce::File ("/proc/thread-self/io").loadFileAsString();
    const auto line = io.fromFirstOccurrenceOf ("rchar:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    return line.isEmpty() ? -1 : line.getLargeIntValue();
}

/** What `step` reads on this thread, less what reading the count itself reads. */
juce::int64 bytesReadBy (const std::function<void()>& step)
{
    // Reads the counter twice to measure what reading it costs. That cost is then taken off the
    // step's count.
    const auto first = bytesReadByThisThread();
    const auto countItself = bytesReadByThisThread() - first;
    const auto before = bytesReadByThisThread();
    step();
    return bytesReadByThisThread() - before - countItself;
}
} // namespace

TEST_F (ValueTreeFileTest, ASaveReadsAtMostTheSmallFileItReplaces)
{
    if (bytesReadByThisThread() < 0)
        GTEST_SKIP() << "the system does not count what a thread reads here";

    const auto stored = bytesOf (realSettingsTree());
    ASSERT_TRUE (writeOnlySettingsFile (stored));

    // What reading the count reads may differ by a few digits between two reads.
    const juce::int64 slack = 16;
    auto tree = freshAppTree ("fresh-uuid");
    ValueTreeFile file (tree, settingsFile());
    tree.setProperty ("Changed", 1, nullptr);

    const auto replacingItsOwn = bytesReadBy ([&]
                                              { EXPECT_TRUE (file.saveNow()); });
    // Replacing its own file, a save reads at most that file's bytes and one more.
    EXPECT_LE (replacingItsOwn, (juce::int64) stored.getSize() + 1 + slack) << "it reads the file it replaces once, and nothing else";

    // Another program's large file in its place is kept without being read.
    juce::MemoryBlock large (4 * 1024 * 1024);
    large.fillWith ('x');
    ASSERT_TRUE (putByRename (settingsFile(), large));
    tree.setProperty ("Changed", 2, nullptr);
    testing::internal::CaptureStderr();
    const auto findingAnothers = bytesReadBy ([&]
                                              { EXPECT_FALSE (file.saveNow()); });
    testing::internal::GetCapturedStderr();
    // Reads stay within the slack, so the file of another size was refused without being read.
    EXPECT_LE (findingAnothers, slack) << "a file of another size is never read";
    EXPECT_EQ (settingsFile().getSize(), (juce::int64) large.getSize());
}

namespace
{
/** In a forked child only: mounts `volume` (a folder bound there, or an empty tmpfs when it has
    no path) on `mountPoint` in a mount namespace of the child's own; "" when it is mounted, or
    why not (begins with cannotMountMarker). */
std::string mountVolumeInChild (const juce::File& volume, const juce::File& mountPoint)
{
    // An empty File means an empty tmpfs, mounted by the test support.
    if (volume == juce::File())
        return quorvanetest::mountSmallDiskInChild (mountPoint, "1m");

    // A mount namespace of the child's own keeps the mount out of sight of every other process.
    if (unshare (CLONE_NEWNS) != 0)
        return std::string (quorvanetest::cannotMountMarker) + "no mount namespace of its own (not root?)";

    // Marks all mounts private so the bind does not reach the parent's namespace, then binds the
    // folder onto the settings folder.
    if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mount (volume.getFullPathName().toRawUTF8(), mountPoint.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr) != 0)
        return std::string (quorvanetest::cannotMountMarker) + "a folder cannot be bound here";

    return {};
}
} // namespace

TEST_F (ValueTreeFileTest, ChangesAreStoredOnAVolumeMountedOnTheFolderAndInTheFolderAgainOnceItIsUnmounted)
{
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the forked child ends once it starts a thread, which constructing a
    // file object does, so the test cannot run there.
    GTEST_SKIP() << "ThreadSanitizer ends a child forked from threads once it starts one, as the file object does";
#endif

    struct Case
    {
        const char* name;
        bool bindMount; // a folder of this machine, rather than an empty tmpfs
    };

    const Case cases[] = {
        { "an empty tmpfs", false },
        { "a folder bound there", true },
    };

    const auto folder = settingsFile().getParentDirectory();
    const auto boundFolder = tempHome.getHome().getChildFile ("the volume");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        boundFolder.deleteRecursively();
        ASSERT_TRUE (boundFolder.createDirectory());
        ASSERT_TRUE (writeOnlySettingsFile (bytesOf (freshAppTree ("stored-uuid"))));

        // The mount and the file object live in a child of their own, so that nobody else ever
        // sees the volume; the child says what it saw.
        const auto report = quorvanetest::runForkedStep ([&]() -> std::string
                                                         {
                                                             auto tree = freshAppTree ("fresh-uuid");
                                                             ValueTreeFile file (tree, settingsFile());
                                                             tree.setProperty ("Changed", 1, nullptr);

                                                             if (!file.saveNow())
                                                                 return "the first change was not stored";

                                                             if (const auto notMounted = mountVolumeInChild (c.bindMount ? boundFolder : juce::File(), folder); !notMounted.empty())
                                                                 return notMounted;

                                                             tree.setProperty ("Changed", 2, nullptr);
                                                             const auto onVolume = file.saveNow() && (int) readStored (settingsFile())["Changed"] == 2;

                                                             // MNT_DETACH unmounts at once even if something is
                                                             // still using the mount.
                                                             if (umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH) != 0)
                                                                 return "the volume could not be unmounted";

                                                             tree.setProperty ("Changed", 3, nullptr);
                                                             const auto backInTheFolder = file.saveNow();
                                                             return std::string ("stored on the volume: ") + (onVolume ? "yes" : "no")
                                                                    + ", stored in the folder again: " + (backInTheFolder ? "yes" : "no"); });

        // Skips when the child could not mount, detected by cannotMountMarker at the start of the
        // report.
        if (quorvanetest::skipsBecause (report))
            GTEST_SKIP() << report;

        EXPECT_EQ (report, "stored on the volume: yes, stored in the folder again: yes");

        // The next start, where the volume was never mounted, reads the last change.
        auto nextStart = freshAppTree ("second-uuid");
        const ValueTreeFile restarted (nextStart, settingsFile());
        // The parent never saw the volume. It reads Changed == 3 stored in the real folder after
        // the unmount.
        EXPECT_EQ ((int) nextStart["Changed"], 3);
        EXPECT_EQ (nextStart[uuidId].toString(), "stored-uuid");
        EXPECT_EQ (filesBesideSettings(), juce::StringArray());
    }
}

TEST_F (ValueTreeFileTest, AFolderReplacedByACopyOfItselfKeepsLaterChangesAndAnyOtherCopyIsKept)
{
    enum class Replaced
    {
        // cp -a copies the folder away, the folder is removed, and the copy is brought back,
        // giving the same bytes at new inodes.
        copiedAwayAndBack,     // cp -a the folder away, remove it, copy it back
        // Moves the config folder to another disk and leaves a link in its place.
        configMovedBehindALink // ~/.config moved to another disk, a link left in its place
    };

    enum class Holds
    {
        // asLeft and olderCopy differ only when a save came first. asLeft holds the last written
        // bytes, olderCopy the bytes read at start.
        asLeft,    // what the file object last wrote (or read, before it wrote any)
        usersEdit, // the same size, another value
        reordered, // the same properties in another order
        olderCopy  // what it read at start, from a copy taken before it wrote
    };

    struct Case
    {
        const char* name;
        HeldFolder::Links linkInPlace;
        Replaced replaced;
        Holds holds;
        bool savedFirst; // a change stored before the folder is replaced
        bool stored;     // later changes reach the file
    };

    const Case cases[] = {
        { "copied away and back before any save", HeldFolder::Links::followed, Replaced::copiedAwayAndBack, Holds::asLeft, false, true },
        { "copied away and back after a save", HeldFolder::Links::followed, Replaced::copiedAwayAndBack, Holds::asLeft, true, true },
        { "refusing links: copied away and back after a save", HeldFolder::Links::notFollowed, Replaced::copiedAwayAndBack, Holds::asLeft, true, true },
        { "~/.config moved to another disk before any save", HeldFolder::Links::followed, Replaced::configMovedBehindALink, Holds::asLeft, false, true },
        { "~/.config moved to another disk after a save", HeldFolder::Links::followed, Replaced::configMovedBehindALink, Holds::asLeft, true, true },
        { "copied back with the user's edit", HeldFolder::Links::followed, Replaced::copiedAwayAndBack, Holds::usersEdit, true, false },
        { "copied back reordered", HeldFolder::Links::followed, Replaced::copiedAwayAndBack, Holds::reordered, true, false },
        { "an older copy put back", HeldFolder::Links::followed, Replaced::copiedAwayAndBack, Holds::olderCopy, true, false },
        { "~/.config moved to another disk with the user's edit", HeldFolder::Links::followed, Replaced::configMovedBehindALink, Holds::usersEdit, true, false },
    };

    const auto config = tempHome.getAppDataFolder();
    const auto folder = settingsFile().getParentDirectory();
    const auto away = tempHome.getHome().getChildFile ("the folder copied away");
    const auto otherDisk = quorvanetest::onAnotherDisk (tempHome.getHome(), "quorvane-other-disk");
    const auto storedBytes = bytesOf (freshAppTree ("stored-uuid"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        quorvanetest::removeLinkAndFolderMoved (config, otherDisk);
        away.deleteRecursively();
        ASSERT_TRUE (writeOnlySettingsFile (storedBytes));

        auto tree = freshAppTree ("fresh-uuid");
        testing::internal::CaptureStderr();
        ValueTreeFile file (tree, settingsFile(), c.linkInPlace);
        ASSERT_EQ (tree[uuidId].toString(), "stored-uuid");

        if (c.holds == Holds::olderCopy)
        {
            // The copy is taken before the save, so bringing it back puts the start's bytes in
            // place of the saved ones.
            ASSERT_TRUE (quorvanetest::copyFolderAway (folder, away));
        }

        if (c.savedFirst)
        {
            tree.setProperty ("Changed", 1, nullptr);
            ASSERT_TRUE (file.saveNow());
        }

        // What the user does while the program runs; the file is then what it holds after.
        if (c.replaced == Replaced::copiedAwayAndBack)
        {
            if (c.holds != Holds::olderCopy)
            {
                ASSERT_TRUE (quorvanetest::copyFolderAway (folder, away));
            }

            ASSERT_TRUE (quorvanetest::copyFolderBack (folder, away));
        }
        else
        {
            ASSERT_TRUE (quorvanetest::moveBehindALink (config, otherDisk));
        }

        auto putThere = readStored (settingsFile());
        putThere.setProperty ("Changed", 7, nullptr);

        if (c.holds == Holds::usersEdit)
        {
            // Same size but another Changed value: a user's edit that a size check alone would
            // miss.
            ASSERT_TRUE (settingsFile().replaceWithData (bytesOf (putThere).getData(), bytesOf (putThere).getSize()));
        }

        if (c.holds == Holds::reordered)
        {
            juce::ValueTree reordered (putThere.getType());
            reordered.setProperty ("Changed", 1, nullptr);
            reordered.setProperty (uuidId, "stored-uuid", nullptr);
            // Asserts the reordered tree has the same size as the stored one, so only the order of
            // properties, and so the bytes, differ.
            ASSERT_EQ (bytesOf (reordered).getSize(), bytesOf (readStored (settingsFile())).getSize());
            ASSERT_TRUE (settingsFile().replaceWithData (bytesOf (reordered).getData(), bytesOf (reordered).getSize()));
        }

        juce::MemoryBlock leftThere;
        ASSERT_TRUE (settingsFile().loadFileAsData (leftThere));

        // A change after that, and one more.
        tree.setProperty ("Changed", 2, nullptr);
        const auto firstStored = file.saveNow();
        tree.setProperty ("Changed", 3, nullptr);
        const auto secondStored = file.saveNow();
        const juce::String errors (testing::internal::GetCapturedStderr());

        EXPECT_EQ (firstStored, c.stored) << errors;
        EXPECT_EQ (secondStored, c.stored) << errors;
        // A refused file is reported once across both saves. A file that is stored on is not
        // reported.
        EXPECT_EQ (quorvanetest::countOccurrences (errors, anotherProgramsFileAt (settingsFile())), c.stored ? 0 : 1) << errors;

        if (c.stored)
        {
            EXPECT_EQ ((int) readStored (settingsFile())["Changed"], 3) << "later changes are stored";
            EXPECT_EQ (readStored (settingsFile())[uuidId].toString(), "stored-uuid");
        }
        else
        {
            juce::MemoryBlock onDisk;
            EXPECT_TRUE (settingsFile().loadFileAsData (onDisk));
            EXPECT_TRUE (onDisk == leftThere) << "the other copy is kept as it is";
            // The report explains that the file holds neither what was last stored nor what was
            // read before any store.
            EXPECT_TRUE (errors.contains ("it does not hold what this program last stored there, or read there before it stored anything")) << errors;
        }

        EXPECT_EQ (filesBesideSettings(), juce::StringArray());
    }

    // Undoes the move to the other disk, so the config folder is left as a real folder when the
    // test ends.
    quorvanetest::removeLinkAndFolderMoved (config, otherDisk);
}
