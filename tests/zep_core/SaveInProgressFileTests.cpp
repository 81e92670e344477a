// The one checked write: a file is replaced whole or not at all. A write that the disk refuses
// in full or in part fails, says so, and leaves the old file as it was, byte for byte, with no
// copy beside it.

#include "SaveInProgressFile.h"
#include "SaveInProgressFileTestHooks.h"
#include "TestSupport.h"

#include <functional>

#include <sys/stat.h>

namespace
{
struct CheckedWriteTest : public quorvanetest::TempHomeTest
{
    juce::File target = tempHome.getHome().getChildFile ("state/AppProperties.properties");

    juce::StringArray filesBesideTarget() const
    {
        juce::StringArray names;

        for (const auto& f : target.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
            if (f != target)
                names.add (f.getFileName());

        return names;
    }

    static ino_t inodeOf (const juce::File& f)
    {
        struct stat info;
        return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
    }
};

juce::MemoryBlock someBytes (size_t size, int seed)
{
    juce::MemoryBlock bytes (size);
    juce::Random random (seed);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}
} // namespace

TEST_F (CheckedWriteTest, AWriteTheDiskRefusesKeepsTheOldFileByteForByte)
{
    struct Case
    {
        const char* name;
        std::uint64_t roomBytes; // how much this process may write to one file
    };

    const Case cases[] = {
        { "no room at all", 0 },
        { "room for the first part only", 1000 },
    };

    const auto old = someBytes (3000, 1);
    const auto replacement = someBytes (5000, 2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));
        const auto oldInode = inodeOf (target);
        auto result = juce::Result::ok();

        {
            quorvanetest::ScopedFileSizeLimit noRoom (c.roomBytes);
            ASSERT_TRUE (noRoom.applied);
            result = SaveInProgressFile::replace (target, replacement.getData(), replacement.getSize());
        }

        juce::MemoryBlock kept;
        ASSERT_TRUE (target.loadFileAsData (kept));
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("could not write AppProperties.properties.saving-")) << result.getErrorMessage();
        EXPECT_TRUE (kept == old) << "the old file is kept byte for byte";
        EXPECT_EQ (inodeOf (target), oldInode) << "and is still the same file";
        EXPECT_EQ (filesBesideTarget(), juce::StringArray()) << "the copy is removed";
    }

    // With room again the same write goes through whole.
    ASSERT_TRUE (SaveInProgressFile::replace (target, replacement.getData(), replacement.getSize()).wasOk());
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_TRUE (written == replacement);
    EXPECT_EQ (filesBesideTarget(), juce::StringArray());
}

TEST_F (CheckedWriteTest, AWriteThatOnlyCreatesNeverReplacesWhatIsAlreadyAtTheName)
{
    struct Case
    {
        const char* name;
        std::function<bool()> putAtName;
    };

    const auto elsewhere = tempHome.getHome().getChildFile ("elsewhere");
    const Case cases[] = {
        { "a file", [&]
          { return target.replaceWithText ("someone else's"); } },
        { "a link", [&]
          { return elsewhere.replaceWithText ("someone else's") && elsewhere.createSymbolicLink (target, false); } },
        { "a link that leads nowhere", [&]
          { return elsewhere.deleteFile() && elsewhere.createSymbolicLink (target, false); } },
    };

    const HeldFolder folder (target.getParentDirectory());
    const auto bytes = someBytes (3000, 3);
    const auto create = [&]
    { return SaveInProgressFile::replace (folder, target.getFileName(), bytes.getData(), bytes.getSize(), SaveInProgressFile::Sync::toDisk, SaveInProgressFile::Existing::kept); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.getParentDirectory().deleteRecursively();
        elsewhere.deleteFile();
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.putAtName());
        struct stat before, after;
        ASSERT_EQ (lstat (target.getFullPathName().toRawUTF8(), &before), 0);

        const auto result = create();

        EXPECT_TRUE (result.failed());
        ASSERT_EQ (lstat (target.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_ino, before.st_ino) << "what was there is left as it was";
        EXPECT_TRUE (!elsewhere.existsAsFile() || elsewhere.loadFileAsString() == "someone else's") << "and so is what it leads to";
        EXPECT_EQ (filesBesideTarget(), juce::StringArray()) << "the copy is removed";
    }

    // With nothing at the name the file is created whole.
    ASSERT_TRUE (target.deleteFile());
    ASSERT_TRUE (create().wasOk());
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_TRUE (written == bytes);
    EXPECT_EQ (filesBesideTarget(), juce::StringArray());
}

TEST_F (CheckedWriteTest, ARemovalThatFindsNoFolderJudgesTheFileOfAFolderCopiedBackMeanwhile)
{
    struct Case
    {
        const char* name;
        bool copiedBack;    // a folder comes back to the path while the removal looks
        bool holdsOwnBytes; // it holds what the owner last wrote, rather than other bytes
        SaveInProgressFile::Found found;
        bool removed;
    };

    const Case cases[] = {
        { "nothing comes back", false, false, SaveInProgressFile::Found::nothing, false },
        { "a copy holding the owner's bytes comes back", true, true, SaveInProgressFile::Found::own, true },
        { "a copy holding other bytes comes back", true, false, SaveInProgressFile::Found::others, false },
    };

    const auto ownBytes = someBytes (300, 4);
    const auto otherBytes = someBytes (300, 5);
    const auto away = tempHome.getHome().getChildFile ("copied away");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.getParentDirectory().deleteRecursively();
        away.deleteRecursively();

        const HeldFolder folder (target.getParentDirectory());
        OwnContents own;
        auto found = SaveInProgressFile::Found::unknown;
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (SaveInProgressFile::replaceOwn (folder, target.getFileName(), ownBytes.getData(), ownBytes.getSize(), own, found).wasOk());

        // The user copies the folder away and removes it; the copy comes back (with the bytes
        // the case says) between the removal finding no folder and its next look.
        const auto& copyBytes = c.holdsOwnBytes ? ownBytes : otherBytes;
        ASSERT_TRUE (away.createDirectory());
        ASSERT_TRUE (away.getChildFile (target.getFileName()).replaceWithData (copyBytes.getData(), copyBytes.getSize()));
        ASSERT_TRUE (target.getParentDirectory().deleteRecursively());

        const SaveInProgressFileTestHooks::ScopedWhenNoFolder copyBack ([&] (const juce::File& path)
                                                                        {
                                                                            if (c.copiedBack)
                                                                                away.copyDirectoryTo (path); });
        const auto result = SaveInProgressFile::removeOwn (folder, target.getFileName(), own, found);

        EXPECT_EQ (found, c.found);
        EXPECT_EQ (result.wasOk(), c.found != SaveInProgressFile::Found::others) << result.getErrorMessage();
        EXPECT_EQ (target.existsAsFile(), c.copiedBack && !c.removed) << "only the owner's own file is removed";
    }
}
