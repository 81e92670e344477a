/*
 * Tests writeLinesToFile, which joins lines with CR LF, creates missing parent folders, and
 * replaces an existing file by writing a new one beside it and renaming it over the old. Each test
 * works in its own temporary folder, which the fixture deletes afterwards. Counting that folder's
 * children shows that no temporary copy is left behind after success, after failure, or after a
 * write cut short in a forked child with a small file size limit.
 */
#include "ForkedStep.h"
#include "TestSupport.h"
#include "WriteLinesToFile.h"

#include <gtest/gtest.h>

namespace
{
struct WriteLinesTest : public ::testing::Test
{
    ~WriteLinesTest() override { folder.deleteRecursively(); }

    juce::File folder = quorvanetest::makeOwnTempFolder ("WriteLinesTest-");
};
} // namespace

TEST_F (WriteLinesTest, WritesTheLinesWithCrLfIntoANewFolder)
{
    const auto file = folder.getChildFile ("new/sub/lines.txt");

    ASSERT_TRUE (writeLinesToFile (file, { "one", "two", "", "four" }));

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    // No CR LF follows the last line, and the empty third line gives two CR LF in a row.
    EXPECT_EQ (written.toString(), "one\r\ntwo\r\n\r\nfour");
}

TEST_F (WriteLinesTest, ReplacesTheOldFileWithoutRewritingItInPlace)
{
    const auto file = folder.getChildFile ("lines.txt");
    ASSERT_TRUE (file.replaceWithText ("old content that must stay readable"));

    // A reader that opened the old file keeps reading the whole old content: the new file is
    // written beside it and renamed over it, not written into it.
    juce::FileInputStream oldReader (file);
    ASSERT_TRUE (oldReader.openedOk());

    ASSERT_TRUE (writeLinesToFile (file, { "new" }));

    char oldBytes[100] = {};
    const auto numRead = oldReader.read (oldBytes, sizeof (oldBytes) - 1);
    EXPECT_EQ (juce::String (oldBytes, static_cast<size_t> (juce::jmax (numRead, 0))), "old content that must stay readable");
    EXPECT_EQ (file.loadFileAsString(), "new");
    // Counting once without and once with hidden files shows the only child is the target, not a
    // hidden temporary.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file is left";
}

TEST_F (WriteLinesTest, AFailureLeavesEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        juce::File target;
    };

    const auto blocker = folder.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("keep"));
    const auto existingFolder = folder.getChildFile ("a-folder");
    ASSERT_TRUE (existingFolder.createDirectory());

    // Both targets make the write fail: the first one's parent is a file, and the second is an
    // existing folder.
    const Case cases[] = {
        { "the parent is a file", blocker.getChildFile ("lines.txt") },
        { "the target is a folder", existingFolder },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (writeLinesToFile (c.target, { "x" })) << c.name;
        EXPECT_EQ (blocker.loadFileAsString(), "keep") << c.name;
        EXPECT_TRUE (existingFolder.isDirectory()) << c.name;
        // Two children, the blocker and the folder, means the failed attempt created nothing.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << c.name;
    }
}

TEST_F (WriteLinesTest, AWriteCutShortLeavesTheOldFileAndNoCopy)
{
    const auto file = folder.getChildFile ("lines.txt");
    ASSERT_TRUE (file.replaceWithText ("old"));

    // A nearly full disk takes the first bytes of a write without an error, then refuses.
    const auto report = quorvanetest::runForkedStep ([&]
                                                     {
        // The limit holds only in the child, so the parent can check afterwards that the old file
        // is untouched.
        quorvanetest::limitFileSizeInChild (8);
        return writeLinesToFile (file, { "a line longer than the limit", "and another" }) ? "written" : "failed"; });

    EXPECT_EQ (report, "failed");
    // The old content must survive, so the short write never replaced the file.
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no copy is left";
}
