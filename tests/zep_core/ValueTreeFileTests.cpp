#include "TestSupport.h"
#include "ValueTreeFile.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>
#include <sys/resource.h>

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

TEST_F (ValueTreeFileTest, AnEmptyFileEmptiesTheTreeAndIsRewrittenOnlyAfterTheNextChange)
{
    ASSERT_TRUE (settingsFile().create());
    auto tree = freshAppTree ("uuid");
    tree.appendChild (juce::ValueTree ("Child"), nullptr);

    ValueTreeFile stored (tree, settingsFile());
    EXPECT_EQ (tree.getType(), appType);
    EXPECT_EQ (tree.getNumProperties(), 0);
    EXPECT_EQ (tree.getNumChildren(), 0);

    quorvanetest::runMessageLoopFor (1200);
    EXPECT_EQ (settingsFile().getSize(), 0) << "emptying the tree while loading must start no save";

    tree.setProperty ("NumOutputs", 4, nullptr);
    ASSERT_TRUE (waitForStoredType ("Transfer", 3000));
    EXPECT_FALSE (readStored (settingsFile()).hasProperty (uuidId));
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

namespace
{
/** Lets this process write files only up to `maxBytes`, as a nearly full disk does: the
    system then takes the first part of a write and reports no error for it. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        auto limited = previous;
        limited.rlim_cur = maxBytes;
        applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool applied = false;

private:
    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST_F (ValueTreeFileTest, AFailedSaveLeavesThePreviousFileWhole)
{
    auto tree = freshAppTree ("kept-uuid");
    tree.appendChild (juce::ValueTree ("MidiMergerProperties").setProperty ("MergerPortActive", true, nullptr), nullptr);
    ValueTreeFile stored (tree, settingsFile());
    const auto before = readStored (settingsFile());
    ASSERT_TRUE (before.isValid());

    {
        // Nothing can be written, as on a full or failing disk.
        ScopedFileSizeLimit noRoom (0);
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
        ScopedFileSizeLimit limit (1000);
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
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryOutputStream out;
        c.write (out);
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (out.getData(), out.getDataSize()));

        auto tree = freshAppTree ("uuid");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ValueTreeFile stored (tree, settingsFile());

        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        EXPECT_EQ (tree.getNumProperties(), 0);
        EXPECT_EQ (tree.getNumChildren(), 0);
    }

    // A sound file with arrays, binary data and nested children still loads in full.
    juce::ValueTree sound ("Transfer");
    sound.setProperty ("List", juce::Array<juce::var>{ 1, "two", juce::Array<juce::var>{ 3.0 } }, nullptr);
    sound.setProperty ("Blob", juce::MemoryBlock ("abc", 3), nullptr);
    sound.setProperty ("Big", juce::int64 (1) << 40, nullptr);
    sound.appendChild (juce::ValueTree ("Child").setProperty ("X", true, nullptr), nullptr);
    sound.getChild (0).appendChild (juce::ValueTree ("Grandchild"), nullptr);
    juce::MemoryOutputStream out;
    sound.writeToStream (out);
    ASSERT_TRUE (settingsFile().replaceWithData (out.getData(), out.getDataSize()));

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
            EXPECT_EQ (tree.getNumProperties(), 0) << "refused as damaged, as an unreadable file is";
            continue;
        }

        EXPECT_EQ (tree["AppUuid"], juce::var ("deep-uuid"));
        EXPECT_EQ (depthOf (tree), c.depth);
    }
}
