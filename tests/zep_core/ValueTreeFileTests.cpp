#include "TestSupport.h"
#include "ValueTreeFile.h"

#include <atomic>
#include <thread>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const juce::Identifier appType ("AppProperties");
const juce::Identifier uuidId ("AppUuid");

juce::ValueTree readStored (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

juce::ValueTree freshAppTree (const juce::String& uuid)
{
    juce::ValueTree tree (appType);
    tree.setProperty (uuidId, uuid, nullptr);
    return tree;
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** Settings as the hub saves them, about 270 bytes. */
juce::ValueTree realSettingsTree()
{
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

/** Counts how often the watched tree is told of a change while the file object listens. */
struct ChangeCounter : juce::ValueTree::Listener
{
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
        return tempHome.getAppDataFolder().getChildFile ("Quorvane/Quorvane Hub/AppProperties.properties");
    }

    /** Every file in the settings folder other than the settings file itself. */
    juce::StringArray filesBesideSettings() const
    {
        juce::StringArray names;

        for (auto& f : settingsFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
            if (f != settingsFile())
                names.add (f.getFileName());

        return names;
    }

    juce::Array<juce::File> keptDamagedFiles() const
    {
        return settingsFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, settingsFile().getFileName() + ".damaged-*");
    }

    /** A settings folder holding only a settings file with these bytes. */
    bool writeOnlySettingsFile (const juce::MemoryBlock& contents)
    {
        settingsFile().getParentDirectory().deleteRecursively();

        // JUCE deletes a file that it is to replace with nothing.
        if (contents.isEmpty())
            return settingsFile().create().wasOk();

        return settingsFile().getParentDirectory().createDirectory() && settingsFile().replaceWithData (contents.getData(), contents.getSize());
    }

    /** After a start on a file that had to be refused: its bytes are kept aside as they were,
        the tree keeps its fresh content, and that is stored in the file at once. */
    void expectKeptAsideAndRenewed (const juce::MemoryBlock& original, const juce::ValueTree& tree, const juce::String& freshUuid)
    {
        const auto kept = keptDamagedFiles();
        ASSERT_EQ (kept.size(), 1) << "the unreadable file is kept beside the new one";

        juce::MemoryBlock keptBytes;
        EXPECT_TRUE (kept[0].loadFileAsData (keptBytes));
        EXPECT_TRUE (keptBytes == original) << "the kept file holds what the unreadable one held";

        EXPECT_EQ (tree[uuidId].toString(), freshUuid) << "the tree keeps its fresh content";
        const auto onDisk = readStored (settingsFile());
        EXPECT_EQ (onDisk.getType(), appType);
        EXPECT_EQ (onDisk[uuidId].toString(), freshUuid) << "the fresh uuid is stored at once";
    }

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

        ValueTreeFile stored (tree, settingsFile());

        ASSERT_TRUE (settingsFile().existsAsFile()) << "folders and file are created at once";
        const auto onDisk = readStored (settingsFile());
        EXPECT_EQ (onDisk.getType(), appType) << "the file written at start keeps the tree's own type";
        EXPECT_EQ (onDisk["AppUuid"], juce::var ("first-uuid"));
        EXPECT_EQ (tree["AppUuid"], juce::var ("first-uuid")) << "the read-back leaves the properties as they were";
        EXPECT_EQ (tree.getNumChildren(), 1);
        EXPECT_FALSE (stored.saveAsXml.load());
        EXPECT_EQ (counter.changes, 2) << "the read-back replaces the child (removed, added) and leaves equal properties unreported";
        tree.removeListener (&counter);
    }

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
    EXPECT_GE (savedAt, 4900.0);
    EXPECT_LE (savedAt, 6800.0);
}

TEST_F (ValueTreeFileTest, AChangeShortlyBeforeQuitIsNotSaved)
{
    auto tree = freshAppTree ("uuid");
    {
        ValueTreeFile stored (tree, settingsFile());
        tree.setProperty ("LateChange", 1, nullptr);
        quorvanetest::runMessageLoopFor (300);
    }

    quorvanetest::runMessageLoopFor (1200);
    const auto onDisk = readStored (settingsFile());
    EXPECT_EQ (onDisk.getType(), appType);
    EXPECT_FALSE (onDisk.hasProperty ("LateChange"));
}

TEST_F (ValueTreeFileTest, AnEmptyFileIsKeptAsideReportedAndReplacedByTheFreshTreeAtOnce)
{
    ASSERT_TRUE (settingsFile().create());
    auto tree = freshAppTree ("uuid");
    tree.appendChild (juce::ValueTree ("Child"), nullptr);

    testing::internal::CaptureStderr();
    ValueTreeFile stored (tree, settingsFile());
    const juce::String errors (testing::internal::GetCapturedStderr());

    EXPECT_TRUE (errors.contains (settingsFile().getFullPathName())) << errors;
    EXPECT_TRUE (errors.contains ("is empty")) << errors;
    EXPECT_TRUE (errors.contains (keptDamagedFiles().getFirst().getFileName())) << errors;

    EXPECT_EQ (tree.getType(), appType);
    EXPECT_EQ (tree.getNumChildren(), 1);
    expectKeptAsideAndRenewed ({}, tree, "uuid");

    quorvanetest::runMessageLoopFor (1200);
    EXPECT_TRUE (readStored (settingsFile()).hasType (appType)) << "storing the fresh tree must start no save of its own";
}

TEST_F (ValueTreeFileTest, AFileCutAtAnyLengthIsKeptAsideAndNeverReadAsASmallerTree)
{
    const auto whole = bytesOf (realSettingsTree());
    ASSERT_GT (whole.getSize(), 250u);

    for (size_t length = 0; length < whole.getSize() && !HasFailure(); ++length)
    {
        SCOPED_TRACE ("cut to " + std::to_string (length) + " bytes");
        const juce::MemoryBlock cut (whole.getData(), length);
        ASSERT_TRUE (writeOnlySettingsFile (cut));

        auto tree = freshAppTree ("fresh-uuid");
        ValueTreeFile stored (tree, settingsFile());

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
    juce::Random random (24);
    int numKeptAside = 0;

    for (int run = 0; run < 200; ++run)
    {
        auto damaged = whole;
        juce::String flips;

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
        expected.copyPropertiesAndChildrenFrom (read, nullptr);
        EXPECT_TRUE (tree.isEquivalentTo (expected));
    }

    EXPECT_GT (numKeptAside, 100) << "most changed bytes make a file unreadable";
}

TEST (ValueTreeFileContents, AnXmlTextCutAtAnyLengthGivesTheWholeTreeOrNone)
{
    juce::MemoryOutputStream out;
    ASSERT_TRUE (ValueTreeFile::writeContents (realSettingsTree(), out, ValueTreeFile::Form::xml));
    const auto whole = out.getMemoryBlock();
    const auto expected = ValueTreeFile::readContents (whole, ValueTreeFile::Form::xml);
    ASSERT_TRUE (expected.isEquivalentTo (realSettingsTree()));

    int numWhole = 0;

    for (size_t length = 0; length < whole.getSize(); ++length)
    {
        SCOPED_TRACE ("cut to " + std::to_string (length) + " bytes");
        const auto loaded = ValueTreeFile::readContents (juce::MemoryBlock (whole.getData(), length), ValueTreeFile::Form::xml);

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
        const juce::MemoryBlock contents (c.text.data(), c.text.size());
        EXPECT_EQ (ValueTreeFile::readContents (contents, ValueTreeFile::Form::xml).isValid(), c.readable);
    }
}

TEST_F (ValueTreeFileTest, APipeInPlaceOfTheFileIsKeptAsideWithoutBeingRead)
{
    settingsFile().getParentDirectory().createDirectory();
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
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "kept aside as it was";

    EXPECT_EQ (readStored (settingsFile())[uuidId].toString(), "fresh-uuid");
    tree.setProperty ("Changed", 1, nullptr);
    EXPECT_TRUE (waitForStoredType ("Transfer", 3000)) << "later saves work as usual";
}

TEST_F (ValueTreeFileTest, AFolderInPlaceOfTheFileIsReportedAndLeftAlone)
{
    const auto inside = settingsFile().getChildFile ("something of the user's");
    ASSERT_TRUE (settingsFile().createDirectory());
    ASSERT_TRUE (inside.replaceWithText ("keep me"));

    auto tree = freshAppTree ("fresh-uuid");
    testing::internal::CaptureStderr();
    {
        ValueTreeFile stored (tree, settingsFile());
        tree.setProperty ("Changed", 1, nullptr);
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

    found.sort (true);
    keptContents.removeRange (0, 3);
    keptContents.sort (true);
    EXPECT_EQ (found.joinIntoString (","), keptContents.joinIntoString (","));
}

namespace
{
/** The id of a process that has ended. */
pid_t endedProcessId()
{
    const auto child = fork();

    if (child == 0)
        _exit (0);

    waitpid (child, nullptr, 0);
    return child;
}
} // namespace

TEST_F (ValueTreeFileTest, AtStartTheSaveCopiesOfEndedProcessesAreRemoved)
{
    settingsFile().getParentDirectory().createDirectory();
    const auto ended = juce::String (endedProcessId());
    const auto copyOf = [this] (const juce::String& fileName, const juce::String& owner)
    { return settingsFile().getSiblingFile (fileName + ".saving-" + owner); };

    const juce::File removed[] = { copyOf ("AppProperties.properties", ended + "-1"),
                                   copyOf ("AppProperties.properties", ended + "-2") };
    const juce::File kept[] = {
        copyOf ("AppProperties.properties", juce::String (getpid()) + "-9"),  // this process
        copyOf ("AppProperties.properties", juce::String (getppid()) + "-1"), // a running one
        copyOf ("AppProperties.properties", "unknown-1"),
        copyOf ("Other.properties", ended + "-1"), // not this file's
    };

    for (const auto& f : removed)
        ASSERT_TRUE (f.replaceWithText ("partial"));
    for (const auto& f : kept)
        ASSERT_TRUE (f.replaceWithText ("partial"));

    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());

    for (const auto& f : removed)
        EXPECT_FALSE (f.exists()) << f.getFileName();
    for (const auto& f : kept)
        EXPECT_TRUE (f.exists()) << f.getFileName();
}

TEST_F (ValueTreeFileTest, SavesKilledMidWayLeaveNoCopiesAfterTheNextStart)
{
    const auto hasSaveCopy = [this]
    { return !settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.saving-*").isEmpty(); };

    for (int kill = 0; kill < 20; ++kill)
    {
        SCOPED_TRACE ("kill " + std::to_string (kill));
        juce::ChildProcess saver;
        ASSERT_TRUE (saver.start (juce::StringArray{ juce::String (SETTINGS_SAVE_LOOP), settingsFile().getFullPathName() }, 0));
        // Killed once a whole save has been stored and while the next one is being written.
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return settingsFile().existsAsFile() && hasSaveCopy(); },
                                                        10000));
        ASSERT_TRUE (saver.kill());
        saver.waitForProcessToFinish (5000);
    }

    ASSERT_TRUE (hasSaveCopy()) << "the last kill left its copy behind";

    auto tree = freshAppTree ("fresh-uuid");
    ValueTreeFile stored (tree, settingsFile());

    EXPECT_EQ (filesBesideSettings(), juce::StringArray());
    EXPECT_EQ (tree[uuidId].toString(), "loop-uuid") << "the last whole save is loaded";
}

//==============================================================================
TEST_F (ValueTreeFileTest, ASaveReplacesTheWholeFileNeverAppending)
{
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());

    juce::ValueTree big ("Transfer");
    big.setProperty ("Padding", juce::String::repeatedString ("x", 5000), nullptr);
    ASSERT_TRUE (stored.save (big));
    const auto bigSize = settingsFile().getSize();

    juce::ValueTree small ("Transfer");
    small.setProperty ("A", 1, nullptr);
    ASSERT_TRUE (stored.save (small));

    juce::MemoryOutputStream expected;
    small.writeToStream (expected);
    EXPECT_LT (settingsFile().getSize(), bigSize);
    EXPECT_EQ ((size_t) settingsFile().getSize(), expected.getDataSize());
    EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (small));
}

TEST_F (ValueTreeFileTest, AFailedSaveLeavesThePreviousFileWhole)
{
    auto tree = freshAppTree ("kept-uuid");
    tree.appendChild (juce::ValueTree ("MidiMergerProperties").setProperty ("MergerPortActive", true, nullptr), nullptr);
    ValueTreeFile stored (tree, settingsFile());
    const auto before = readStored (settingsFile());
    ASSERT_TRUE (before.isValid());

    {
        // Nothing can be written, as on a full or failing disk.
        quorvanetest::ScopedFileSizeLimit noRoom (0);
        ASSERT_TRUE (noRoom.applied);

        juce::ValueTree replacement ("Transfer");
        replacement.setProperty ("Other", 1, nullptr);
        EXPECT_FALSE (stored.save (replacement));
        EXPECT_FALSE (stored.save (nullptr)) << "a missing XML element replaces nothing";

        tree.setProperty ("Changed", 1, nullptr);
        quorvanetest::runMessageLoopFor (1600);

        EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (before)) << "the stored settings must survive a failed save";
        EXPECT_EQ (filesBesideSettings(), juce::StringArray());
    }

    // With room again the next batch of changes is saved normally.
    tree.setProperty ("Changed", 2, nullptr);
    ASSERT_TRUE (waitForStoredType ("Transfer", 3000));
    EXPECT_EQ ((int) readStored (settingsFile())["Changed"], 2);
}

TEST_F (ValueTreeFileTest, ASaveCutShortByTheDiskLeavesThePreviousFileWhole)
{
    auto tree = freshAppTree ("kept-uuid");
    ValueTreeFile stored (tree, settingsFile());
    const auto before = readStored (settingsFile());
    ASSERT_TRUE (before.isValid());

    juce::ValueTree big ("Transfer");
    big.setProperty ("Padding", juce::String::repeatedString ("x", 5000), nullptr);

    {
        quorvanetest::ScopedFileSizeLimit limit (1000);
        ASSERT_TRUE (limit.applied);
        EXPECT_FALSE (stored.save (big)) << "a save that reached the disk only in part is no save";
    }

    EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (before)) << "the stored settings must survive a short write";
    EXPECT_EQ (filesBesideSettings(), juce::StringArray());

    EXPECT_TRUE (stored.save (big)) << "with room on the disk again the same save goes through";
    EXPECT_TRUE (readStored (settingsFile()).isEquivalentTo (big));
}

TEST_F (ValueTreeFileTest, XmlFormRoundTrips)
{
    auto tree = freshAppTree ("uuid");
    ValueTreeFile stored (tree, settingsFile());
    stored.saveAsXml = true;

    tree.setProperty ("Name", "a & b", nullptr);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return settingsFile().loadFileAsString().contains ("<Transfer"); },
                                                    3000));

    const auto text = settingsFile().loadFileAsString();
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

        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        expectKeptAsideAndRenewed (out.getMemoryBlock(), tree, "uuid");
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

    const auto makeTree = [] (const char* fill)
    {
        juce::ValueTree t ("Transfer");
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
    EXPECT_TRUE (onDisk.isEquivalentTo (trees[0]) || onDisk.isEquivalentTo (trees[1]));
    EXPECT_EQ (filesBesideSettings(), juce::StringArray());
}

TEST_F (ValueTreeFileTest, AValidDeepTreeLoadsInFullAndOnlyAnImpossibleDepthIsRefused)
{
    // Written by hand, level by level, so that writing the file needs no deep recursion.
    const auto writeNested = [this] (int depth)
    {
        juce::MemoryOutputStream out;
        out.writeString ("Transfer");
        out.writeCompressedInt (1);
        out.writeString ("AppUuid");
        juce::var ("deep-uuid").writeToStream (out);

        for (int level = 0; level < depth; ++level)
        {
            out.writeCompressedInt (1); // one child
            out.writeString ("Level");
            out.writeCompressedInt (level == depth - 1 ? 1 : 0);
        }

        out.writeString ("Leaf");
        juce::var (juce::Array<juce::var>{ juce::Array<juce::var>{ 1 } }).writeToStream (out);

        out.writeCompressedInt (0); // the deepest level has no children; every other has read its one

        settingsFile().getParentDirectory().createDirectory();
        return settingsFile().replaceWithData (out.getData(), out.getDataSize());
    };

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
