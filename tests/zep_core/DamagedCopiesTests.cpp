// The copies of a damaged file kept aside beside it: the newest few by when they were kept stay,
// whatever times their files carry, and a copy whose writing was cut off by the end of its
// process is removed as any other save left behind.

#include "DamagedCopies.h"
#include "SaveInProgressFile.h"
#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

namespace
{
const juce::String keptFileName ("AppProperties.properties");

class DamagedCopiesTest : public quorvanetest::TempHomeTest
{
protected:
    juce::File folder = tempHome.getHome().getChildFile ("Quorvane Hub Installer");

    juce::File copy (const juce::String& stamp) const { return folder.getChildFile (keptFileName + DamagedCopies::marker + stamp); }

    /** The stamps of the copies beside the settings file, sorted. */
    juce::StringArray stampsKept() const
    {
        const HeldFolder held (folder);
        juce::StringArray stamps;

        for (const auto& name : DamagedCopies::find (held, keptFileName))
            stamps.add (name.fromFirstOccurrenceOf (DamagedCopies::marker, false, false));

        stamps.sort (false);
        return stamps;
    }
};

} // namespace

TEST_F (DamagedCopiesTest, EarlierCopiesAreRankedByWhenTheyWereKeptNeverByTheTimesOfTheirFiles)
{
    const struct
    {
        const char* name;
        juce::StringArray stamps;    // the copies kept earlier, oldest first by their names
        juce::StringArray writtenAt; // their files' times ("YYYY-MM-DD")
        juce::String removed;        // the one copy the next keep removes
    } cases[] = {
        { "the user's settings, kept at the last start by a rename, carry the time they were written",
          { "20261101-000001", "20261102-000001", "20261103-000001", "20261104-000001", "20261105-000001", "20261214-080000" },
          { "2026-11-01", "2026-11-02", "2026-11-03", "2026-11-04", "2026-11-05", "2026-10-01" },
          "20261101-000001" },
        { "the oldest copy's file touched later",
          { "20261101-000001", "20261102-000001", "20261102-000001-2", "20261104-000001", "20261105-000001", "20261106-000001" },
          { "2026-12-10", "2026-11-02", "2026-11-03", "2026-11-04", "2026-11-05", "2026-11-06" },
          "20261101-000001" },
        { "two copies of one second, the later one's file older",
          { "20261101-000001-2", "20261101-000001-3", "20261102-000001", "20261103-000001", "20261104-000001", "20261105-000001" },
          { "2026-11-01", "2026-10-01", "2026-11-02", "2026-11-03", "2026-11-04", "2026-11-05" },
          "20261101-000001-2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        for (int i = 0; i < c.stamps.size(); ++i)
        {
            ASSERT_TRUE (copy (c.stamps[i]).replaceWithText ("copy " + juce::String (i)));
            ASSERT_TRUE (copy (c.stamps[i]).setLastModificationTime (juce::Time::fromISO8601 (c.writtenAt[i] + "T12:00:00Z")));
        }

        const HeldFolder held (folder);
        juce::String keptNow;
        const auto kept = DamagedCopies::keep (held, keptFileName, juce::MemoryBlock ("damaged now", 11), 1 << 20, keptNow);
        ASSERT_TRUE (kept.wasOk()) << kept.getErrorMessage();

        auto expected = c.stamps;
        expected.removeString (c.removed);
        expected.add (keptNow.fromFirstOccurrenceOf (DamagedCopies::marker, false, false));
        expected.sort (false);
        EXPECT_EQ (stampsKept().joinIntoString (" "), expected.joinIntoString (" "));
    }
}

TEST_F (DamagedCopiesTest, ACopyWhoseWritingEndedWithItsProcessIsRemovedAsAnySaveLeftBehind)
{
    ASSERT_TRUE (folder.createDirectory());
    const auto ended = juce::String (quorvanetest::endedProcessId());
    const auto running = juce::String ((int) ::getpid());

    const struct
    {
        const char* name;
        juce::String leftover;
        bool removed;
    } cases[] = {
        { "of a process gone", keptFileName + ".damaged-20261214-080000.saving-" + ended + "-1", true },
        { "of a process gone, a further copy of the same second", keptFileName + ".damaged-20261214-080000-2.saving-" + ended + "-7", true },
        { "the settings file's own save copy of a process gone", keptFileName + ".saving-" + ended + "-1", true },
        { "of a process that runs", keptFileName + ".damaged-20261214-080000.saving-" + running + "-1", false },
        { "a copy's name of another form", keptFileName + ".damaged-yesterday.saving-" + ended + "-1", false },
        { "a save copy's name of another form", keptFileName + ".damaged-20261214-080000.saving-" + ended + "-1.bak", false },
        { "of another file", "Other.properties.damaged-20261214-080000.saving-" + ended + "-1", false },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (folder.getChildFile (c.leftover).replaceWithText ("half"));

    const HeldFolder held (folder);
    SaveInProgressFile::removeAbandonedCopies (held, keptFileName);

    for (const auto& c : cases)
        EXPECT_EQ (!folder.getChildFile (c.leftover).exists(), c.removed) << c.name;
}
