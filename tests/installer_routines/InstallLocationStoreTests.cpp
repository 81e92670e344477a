/*
 * Tests the store of install locations: a serialised ValueTree of type "Locations" in a file under
 * the common application data folder, with one property per product. setInstallLocation reads the
 * store through readLocations, replaces or adds its product's property and writes the tree back
 * through writeLocations, which puts a new file in the old one's place. Tests cover first
 * creation, replacement beside other records, refused records, unreadable stores, a missing data
 * folder and the isWellFormedTreeData check behind the reads.
 */
#include "installer/routines/InstallLocationStore.h"

#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

namespace
{
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;

struct InstallLocationStoreTest : ::testing::Test
{
    static juce::File store() { return toHostPath ("C:/ProgramData/Quorvane/Locations"); }

    static juce::ValueTree storedTree()
    {
        juce::MemoryBlock data;
        // Reads and parses the whole file, so a test sees exactly what a later reader would.
        store().loadFileAsData (data);
        return juce::ValueTree::readFromData (data.getData(), data.getSize());
    }

    ScopedSandbox sandbox;
};

Quorvane::Product row (const char* name)
{
    return Quorvane::findProductByName (name);
}

// Each value is cut to one byte, to build raw store contents byte by byte.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (auto v : values)
    {
        const auto byte = (juce::uint8) v;
        block.append (&byte, 1);
    }

    return block;
}

// The same serialised form the store holds, as input for isWellFormedTreeData.
juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST_F (InstallLocationStoreTest, FirstInstallationCreatesTheStoreAndWritesItsRecord)
{
    // Even the store's folder is absent before the first record.
    ASSERT_FALSE (store().getParentDirectory().exists());

    EXPECT_TRUE (setInstallLocation (row ("Partiscope"), "C:\\Program Files\\Partiscope\\Partiscope.exe"));

    const auto tree = storedTree();
    EXPECT_TRUE (tree.hasType ("Locations"));
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ (tree["Partiscope"].toString(), "C:\\Program Files\\Partiscope\\Partiscope.exe");
}

TEST_F (InstallLocationStoreTest, LaterInstallationsReplaceTheirOwnRecordAndKeepOthers)
{
    ASSERT_TRUE (setInstallLocation (row ("Partiscope"), "C:\\Old\\Partiscope.exe"));
    ASSERT_TRUE (setInstallLocation (row ("Partiscope 2 Lite"), "C:\\Lite\\Partiscope 2 Lite.exe"));
    ASSERT_TRUE (setInstallLocation (row ("Partiscope"), "C:\\New\\Partiscope.exe"));

    const auto tree = storedTree();
    EXPECT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree["Partiscope"].toString(), "C:\\New\\Partiscope.exe");
    // The property name is the product name with spaces turned into underscores.
    EXPECT_EQ (tree["Partiscope_2_Lite"].toString(), "C:\\Lite\\Partiscope 2 Lite.exe");
}

TEST_F (InstallLocationStoreTest, RowWithoutANameRecordsNothing)
{
    // The call fails for this row, yet the store file is created and left empty.
    EXPECT_FALSE (setInstallLocation (row ("Quorvane Hub"), "C:\\x.exe"));
    EXPECT_EQ (store().getSize(), 0) << "the store is created but stays empty";
}

TEST_F (InstallLocationStoreTest, AnEmptyPathIsNoRecord)
{
    // What the installation has when its main folder is not on a drive.
    EXPECT_FALSE (setInstallLocation (row ("Partiscope"), ""));
    EXPECT_EQ (store().getSize(), 0);
}

TEST_F (InstallLocationStoreTest, UnreadableStoreIsReplacedByTheNewRecord)
{
    // Each store below cannot be read as a tree; the new record must replace it, with none of its
    // old content kept.
    const juce::MemoryBlock stores[] = {
        bytesOf ({ 'x', 'y', 'z' }),
        bytesOf ({ 'L', 0, 0x84, 0xff, 0xff, 0xff, 0x7f }),    // two thousand million properties
        bytesOf ({ 'L', 0, 0, 0x84, 0xff, 0xff, 0xff, 0x7f }), // and as many children
        bytesOf ({ 'L', 0, 1, 1, 'a', 0, 1, 5 }),              // a value cut short
        bytesOf ({ 'L', 0, 0x81, 0xff }),                      // a negative count
        bytesOf ({ 0, 0, 0 }),
    };

    for (const auto& bytes : stores)
    {
        // Recreated on every pass; a no-op when the folder exists.
        store().getParentDirectory().createDirectory();
        ASSERT_TRUE (store().replaceWithData (bytes.getData(), bytes.getSize()));

        EXPECT_FALSE (readLocations().isValid()) << bytes.toBase64Encoding();
        EXPECT_TRUE (setInstallLocation (row ("Partiscope Lite"), "C:\\Lite.exe"));
        EXPECT_EQ (storedTree().getNumProperties(), 1);
        EXPECT_EQ (storedTree()["Partiscope_Lite"].toString(), "C:\\Lite.exe");
    }
}

TEST_F (InstallLocationStoreTest, WriteReplacesTheFileInsteadOfOverwritingIt)
{
    ASSERT_TRUE (setInstallLocation (row ("Partiscope"), "C:\\Old.exe"));
    const auto before = store().loadFileAsString();

    // A reader that opened the store before the write keeps seeing the complete old records:
    // the new file is written beside and then takes the old one's place.
    juce::FileInputStream reader (store());
    ASSERT_TRUE (reader.openedOk());

    ASSERT_TRUE (setInstallLocation (row ("Partiscope"), "C:\\A much longer new path\\Partiscope.exe"));
    EXPECT_EQ (reader.readEntireStreamAsString(), before);
    // Only the store remains in its folder: nothing written beside it is left over.
    EXPECT_EQ (store().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (InstallLocationStoreTest, NoCommonApplicationDataFolderMeansNoStore)
{
    // With known-folder lookups failing there is no store path, so every call fails or returns an
    // invalid tree instead of writing elsewhere.
    setKnownFoldersFail (true);

    EXPECT_EQ (getLocationsFile(), juce::File());
    EXPECT_FALSE (readLocations().isValid());
    EXPECT_FALSE (writeLocations (juce::ValueTree ("Locations")));
    EXPECT_FALSE (setInstallLocation (row ("Partiscope"), "C:\\x.exe"));
}

TEST (TreeDataCheck, AcceptsTreesAndRefusesWhatCouldNotBeOne)
{
    juce::ValueTree nested ("Locations");
    nested.setProperty ("Partiscope", "C:\\p.exe", nullptr);
    nested.setProperty ("Number", 42, nullptr);
    nested.appendChild (juce::ValueTree ("Child").setProperty ("x", 1.5, nullptr), nullptr);

    // Wraps one tree in depth parents, depth + 1 levels in all: 32 wraps are accepted and 33
    // refused.
    const auto nestedLevels = [] (int depth)
    {
        juce::ValueTree top ("Level");

        for (int i = 0; i < depth; ++i)
        {
            juce::ValueTree parent ("Level");
            parent.appendChild (top, nullptr);
            top = parent;
        }

        return top;
    };

    // A complete tree followed by four extra bytes still passes: only the tree at the start is
    // checked.
    auto withTrailingBytes = treeBytes (nested);
    withTrailingBytes.append ("junk", 4);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        bool wellFormed;
    };

    const Case cases[] = {
        { "empty tree", treeBytes (juce::ValueTree ("Locations")), true },
        { "tree with values and a child", treeBytes (nested), true },
        { "no bytes", {}, false },
        { "bytes after the tree", withTrailingBytes, true },
        { "type without its end", bytesOf ({ 'L', 'o' }), false },
        { "nested 32 deep", treeBytes (nestedLevels (32)), true },
        { "nested deeper than 32", treeBytes (nestedLevels (33)), false },
        { "count wider than four bytes", bytesOf ({ 'L', 0, 5, 1, 0, 0, 0, 0 }), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isWellFormedTreeData (c.data.getData(), c.data.getSize()), c.wellFormed) << c.name;
}
