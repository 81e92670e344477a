// The folder of a settings file, held open: once it is open, a link (or another folder) put at
// its path is never written, renamed, read or removed through, and each use says why it was
// refused. A link in its place before it is opened is not followed either.

#include "FolderSnapshot.h"
#include "HeldFolder.h"
#include "SaveInProgressFile.h"
#include "TestSupport.h"

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace
{
const juce::String storedName ("AppProperties.properties");
const juce::String leftoverName ("AppProperties.properties.saving-1-1");

class HeldFolderTest : public quorvanetest::TempHomeTest
{
protected:
    juce::File folder = tempHome.getHome().getChildFile ("Quorvane Hub Installer");
    juce::File outside = tempHome.getHome().getChildFile ("outside");
    juce::File movedAside = tempHome.getHome().getChildFile ("moved aside");

    /** The settings folder and a folder outside it, each holding a settings file and what looks
        like a save copy left behind and a damaged file kept aside. */
    void makeFolders()
    {
        for (const auto& f : { folder, outside, movedAside })
            f.deleteRecursively();

        for (const auto& [where, whose] : { std::pair (folder, "inside"), std::pair (outside, "outside") })
        {
            ASSERT_TRUE (where.createDirectory());
            ASSERT_TRUE (where.getChildFile (storedName).replaceWithText (whose));
            ASSERT_TRUE (where.getChildFile (leftoverName).replaceWithText (whose));
            ASSERT_TRUE (where.getChildFile (storedName + ".damaged-20000101-000000").replaceWithText (whose));
        }
    }

    /** Puts a link to the outside folder in place of the settings folder, which is moved aside
        or removed. */
    void swapForLink (bool moveAside)
    {
        ASSERT_TRUE (moveAside ? folder.moveFileTo (movedAside) : folder.deleteRecursively());
        ASSERT_TRUE (outside.createSymbolicLink (folder, false));
    }
};
} // namespace

TEST_F (HeldFolderTest, NothingIsDoneThroughALinkPutInPlaceOfTheFolderAfterItWasOpened)
{
    struct Operation
    {
        const char* name;
        std::function<juce::Result (const HeldFolder&)> run;
        bool saysWhy = true;
    };

    const Operation operations[] = {
        { "replace the file", [] (const HeldFolder& held)
          { return SaveInProgressFile::replace (held, storedName, "new", 3); } },
        { "remove a copy left behind", [] (const HeldFolder& held)
          { return SaveInProgressFile::removeIfAbandoned (held, leftoverName) ? juce::Result::ok() : juce::Result::fail ("left alone"); },
          false },
        { "set the file aside", [] (const HeldFolder& held)
          { return held.renameToNewName (storedName, storedName + ".damaged-20300101-000000"); } },
        { "remove the file", [] (const HeldFolder& held)
          { return held.remove (storedName); } },
        { "read the file", [] (const HeldFolder& held)
          {
              juce::MemoryBlock contents;
              return held.read (storedName, contents);
          } },
    };

    for (const auto moveAside : { true, false })
    {
        for (const auto& operation : operations)
        {
            SCOPED_TRACE (juce::String (operation.name) + (moveAside ? ", the folder moved aside" : ", the folder removed"));
            makeFolders();
            const HeldFolder held (folder);
            auto opened = juce::Result::ok();
            ASSERT_NE (held.use (opened, false), nullptr) << opened.getErrorMessage();

            swapForLink (moveAside);
            const auto outsideBefore = quorvanetest::describeFolder (outside);
            const auto movedBefore = quorvanetest::describeFolder (movedAside);

            const auto result = operation.run (held);

            EXPECT_TRUE (result.failed());
            EXPECT_TRUE (!operation.saysWhy || result.getErrorMessage().contains ("its folder " + folder.getFullPathName() + " is no longer the folder it was")) << result.getErrorMessage();
            EXPECT_EQ (quorvanetest::describeFolder (outside), outsideBefore) << "nothing outside is touched";
            EXPECT_EQ (quorvanetest::describeFolder (movedAside), movedBefore) << "nor in the folder that the path no longer leads to";
            EXPECT_EQ (held.findEntries ({}), juce::StringArray()) << "nor is it listed";
        }
    }
}

TEST_F (HeldFolderTest, ALinkInPlaceOfTheFolderIsNeverOpened)
{
    makeFolders();
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (outside.createSymbolicLink (folder, false));
    const auto outsideBefore = quorvanetest::describeFolder (outside);

    const HeldFolder held (folder);
    auto opened = juce::Result::ok();
    EXPECT_EQ (held.use (opened, true), nullptr);
    EXPECT_EQ (opened.getErrorMessage(), "its folder " + folder.getFullPathName() + " is a link, which is not followed");

    const auto written = SaveInProgressFile::replace (folder.getChildFile (storedName), "new", 3);
    EXPECT_TRUE (written.failed()) << "the one checked write does not follow it either";
    EXPECT_EQ (quorvanetest::describeFolder (outside), outsideBefore);
}

TEST_F (HeldFolderTest, AFolderHeldStaysUsableWhileItsPathLeadsToIt)
{
    makeFolders();
    const HeldFolder held (folder);

    ASSERT_TRUE (SaveInProgressFile::replace (held, storedName, "new", 3).wasOk());
    EXPECT_EQ (folder.getChildFile (storedName).loadFileAsString(), "new");

    auto entries = held.findEntries (storedName + ".");
    entries.sort (false);
    EXPECT_EQ (entries.joinIntoString ("|"), storedName + ".damaged-20000101-000000|" + leftoverName);

    EXPECT_TRUE (SaveInProgressFile::removeIfAbandoned (held, leftoverName));
    EXPECT_TRUE (held.remove (storedName).wasOk());
    EXPECT_TRUE (held.remove (storedName).wasOk()) << "a missing file is no error";
    EXPECT_FALSE (folder.getChildFile (storedName).exists());
    EXPECT_FALSE (folder.getChildFile (leftoverName).exists());
}

TEST_F (HeldFolderTest, AnOwnerThatRefusesLinksHoldsAFolderFirstFoundLaterOnlyInsideTheFolderAboveFoundAtStart)
{
    // At start a plain file stands in the folder's place, so the first hold fails; the folder
    // above is then changed before the next try.
    const struct
    {
        const char* name;
        std::function<void (const juce::File& above, const juce::File& outsideFolder)> change;
        bool held;
    } cases[] = {
        { "the file taken away", [] (const juce::File& above, const juce::File&)
          { ASSERT_TRUE (above.getChildFile ("Quorvane Hub Installer").deleteFile()); },
          true },
        { "the folder above replaced by a link", [] (const juce::File& above, const juce::File& outsideFolder)
          {
              ASSERT_TRUE (above.deleteRecursively());
              ASSERT_TRUE (outsideFolder.createSymbolicLink (above, false));
          },
          false },
        { "the folder above removed and made again", [] (const juce::File& above, const juce::File&)
          {
              ASSERT_TRUE (above.deleteRecursively());
              ASSERT_TRUE (above.createDirectory());
          },
          false },
        { "the folder above removed", [] (const juce::File& above, const juce::File&)
          { ASSERT_TRUE (above.deleteRecursively()); },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto above = tempHome.getHome().getChildFile ("Quorvane");
        const auto held = above.getChildFile ("Quorvane Hub Installer");
        above.deleteRecursively();
        outside.deleteRecursively();
        ASSERT_TRUE (outside.createDirectory());
        ASSERT_TRUE (above.createDirectory());
        ASSERT_TRUE (held.replaceWithText ("a file in the folder's place"));

        const HeldFolder folderOfTheFile (held, HeldFolder::Links::notFollowed);
        auto result = juce::Result::ok();
        ASSERT_EQ (folderOfTheFile.use (result, true), nullptr) << "a file in its place at start";

        c.change (above, outside);
        const auto opened = folderOfTheFile.use (result, true);

        EXPECT_EQ (opened != nullptr, c.held) << result.getErrorMessage();
        EXPECT_TRUE (c.held || result.getErrorMessage().contains (held.getFullPathName())) << result.getErrorMessage();
        EXPECT_FALSE (outside.getChildFile ("Quorvane Hub Installer").exists()) << "nothing is made behind the link";
        EXPECT_TRUE (c.held || !above.getChildFile ("Quorvane Hub Installer").isDirectory()) << "nor in a folder found only later";
    }
}

TEST_F (HeldFolderTest, AnEntryIsMissingOnlyWherePathEndsBelowAFolderThatIsThere)
{
    // The folder held is two folders below the home; `volume` stands for a volume mounted later.
    const auto top = tempHome.getHome().getChildFile ("top");
    const auto middle = top.getChildFile ("middle");
    const auto held = middle.getChildFile ("held");
    const auto volume = tempHome.getHome().getChildFile ("volume");

    struct Case
    {
        const char* name;
        std::function<bool()> arrange;
        bool missing; // otherwise it cannot be reached
    };

    const Case cases[] = {
        { "nothing of the path below the home", []
          { return true; },
          true },
        { "only the folder above is there", [&]
          { return middle.createDirectory(); },
          true },
        { "the top folder is a link to a folder that is there", [&]
          { return volume.createDirectory() && volume.createSymbolicLink (top, false); },
          true },
        { "the top folder is a link that leads nowhere", [&]
          { return volume.createSymbolicLink (top, false); },
          false },
        { "the folder above is a link that leads nowhere", [&]
          { return top.createDirectory() && volume.getChildFile ("middle").createSymbolicLink (middle, false); },
          false },
        { "the folder itself is a link that leads nowhere", [&]
          { return middle.createDirectory() && volume.getChildFile ("held").createSymbolicLink (held, false); },
          false },
        { "the folder above is a file", [&]
          { return top.createDirectory() && middle.replaceWithText ("not a folder"); },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const auto& f : { top, volume })
        {
            if (f.isSymbolicLink())
                f.deleteFile();

            f.deleteRecursively();
        }

        ASSERT_TRUE (c.arrange());
        const HeldFolder opened (held, HeldFolder::Links::followed);
        struct stat info;
        auto why = juce::Result::ok();

        EXPECT_FALSE (opened.getInfo (storedName, info, HeldFolder::Links::followed, why));
        EXPECT_EQ (why.wasOk(), c.missing) << why.getErrorMessage();
        EXPECT_EQ (opened.remove (storedName).wasOk(), c.missing) << "a removal says so too";
    }
}

TEST (HeldFolderReadAll, ReadsToTheEndButNeverMoreThanOneByteBeyondItsBound)
{
    struct Case
    {
        const char* name;
        size_t available; // bytes waiting in the pipe
        size_t maxBytes;
        size_t read;
    };

    const Case cases[] = {
        { "less than the bound", 100, 1000, 100 },
        { "exactly the bound", 1000, 1000, 1000 },
        { "one byte more", 1001, 1000, 1001 },
        { "far more: one byte beyond is read, the rest left", 60000, 1000, 1001 },
        { "nothing", 0, 1000, 0 },
        { "larger than a first guess, below the bound", 60000, 100000, 60000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int ends[2];
        ASSERT_EQ (pipe2 (ends, O_NONBLOCK | O_CLOEXEC), 0);
        const HeldFolder::OwnedDescriptor reader (ends[0]);
        juce::MemoryBlock sent (c.available);
        juce::Random (7).fillBitsRandomly (sent.getData(), sent.getSize());

        {
            const HeldFolder::OwnedDescriptor writer (ends[1]);
            fcntl (writer.fd, F_SETPIPE_SZ, 1 << 20);
            ASSERT_EQ (write (writer.fd, sent.getData(), sent.getSize()), (ssize_t) sent.getSize());
        }

        juce::MemoryBlock contents;
        ASSERT_TRUE (HeldFolder::readAll (reader.fd, contents, c.maxBytes).wasOk());

        EXPECT_EQ (contents.getSize(), c.read);
        EXPECT_TRUE (contents.isEmpty() || std::memcmp (contents.getData(), sent.getData(), contents.getSize()) == 0) << "what was read is what was sent";

        char rest[65536];
        const auto left = read (reader.fd, rest, sizeof (rest));
        EXPECT_EQ ((size_t) juce::jmax ((ssize_t) 0, left), c.available - c.read) << "nothing beyond is read";
    }
}
