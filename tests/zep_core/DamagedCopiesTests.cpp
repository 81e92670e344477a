// The copies of a damaged file kept aside beside it: the newest few by when they were kept stay,
// whatever times their files carry, and a copy whose writing was cut off by the end of its
// process is removed as any other save left behind.

#include "DamagedCopies.h"
#include "SaveInProgressFile.h"
#include "TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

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
        { "a stamp that is no date ranks oldest",
          { "20261101-000001", "20261102-000001", "20261103-000001", "20261104-000001", "20261105-000001", "20261399-996199" },
          { "2026-11-01", "2026-11-02", "2026-11-03", "2026-11-04", "2026-11-05", "2026-11-06" },
          "20261399-996199" },
        { "a stamp after now ranks oldest",
          { "20261101-000001", "20261102-000001", "20261103-000001", "20261104-000001", "20261105-000001", "99991231-235959" },
          { "2026-11-01", "2026-11-02", "2026-11-03", "2026-11-04", "2026-11-05", "2026-11-06" },
          "99991231-235959" },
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

namespace
{
/** The stamp of a copy kept at `when`, as the copies are stamped: in UTC. */
juce::String utcStamp (juce::Time when)
{
    const auto seconds = (std::time_t) (when.toMilliseconds() / 1000);
    std::tm parts{};
    char text[32] = {};
    gmtime_r (&seconds, &parts);
    std::strftime (text, sizeof (text), "%Y%m%d-%H%M%S", &parts);
    return text;
}

/** Runs with the process's local time zone set to `zone` until destroyed. */
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        if (const auto* current = std::getenv ("TZ"))
            previous = current;

        ::setenv ("TZ", zone, 1);
        ::tzset();
    }

    ~ScopedTimeZone()
    {
        if (previous.has_value())
            ::setenv ("TZ", previous->c_str(), 1);
        else
            ::unsetenv ("TZ");

        ::tzset();
    }

private:
    std::optional<std::string> previous;
};
} // namespace

TEST_F (DamagedCopiesTest, ACopyKeptLaterRanksNewerWhereverLocalTimeGoes)
{
    const struct
    {
        const char* name;
        const char* zone; // POSIX form: "XXX+12" is 12 hours behind UTC
    } cases[] = {
        { "local time is UTC", "UTC0" },
        { "local time 12 hours behind UTC, as after moving west or at the end of daylight saving", "XXX+12" },
        { "local time 14 hours ahead of UTC", "XXX-14" },
    };

    const auto now = juce::Time::getCurrentTime();
    const auto hoursAgo = [now] (int hours)
    { return utcStamp (now - juce::RelativeTime::hours (hours)); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedTimeZone zone (c.zone);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        // Copies kept in the last hours, one beyond those that stay.
        for (int hours = 1; hours <= DamagedCopies::maxEarlierCopies; ++hours)
            ASSERT_TRUE (copy (hoursAgo (hours)).replaceWithText ("kept " + juce::String (hours) + " hours ago"));

        const HeldFolder held (folder);
        juce::String keptFirst, keptNext;
        const auto before = utcStamp (juce::Time::getCurrentTime());
        ASSERT_TRUE (DamagedCopies::keep (held, keptFileName, juce::MemoryBlock ("damaged now", 11), 1 << 20, keptFirst).wasOk());
        ASSERT_TRUE (DamagedCopies::keep (held, keptFileName, juce::MemoryBlock ("damaged again", 13), 1 << 20, keptNext).wasOk());
        const auto after = utcStamp (juce::Time::getCurrentTime());

        const auto stamp = keptFirst.fromFirstOccurrenceOf (DamagedCopies::marker, false, false).substring (0, 15);
        EXPECT_TRUE (stamp >= before && stamp <= after) << stamp << " is not the UTC time between " << before << " and " << after;
        EXPECT_TRUE (folder.getChildFile (keptFirst).existsAsFile()) << "the copy kept a moment ago was removed as the oldest";
        EXPECT_FALSE (copy (hoursAgo (DamagedCopies::maxEarlierCopies)).exists()) << "the oldest copy stays";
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
