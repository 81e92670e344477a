#include "DamagedCopies.h"

#include "SaveInProgressFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <regex>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
/** When and in which order a copy was kept, as its name says: "<date>-<time>" and 1 for
    "<file>.damaged-<YYYYmmdd>-<HHMMSS>", or the number for further copies of the same second,
    "...-<HHMMSS>-<number>" (2 and up). Nothing for a name of any other form: such a file is not
    one of the copies. */
std::optional<std::pair<juce::String, int>> keptAt (const juce::String& fileName, const juce::String& prefix)
{
    static const std::regex copyName ("([0-9]{8}-[0-9]{6})(-([2-9]|[1-9][0-9]{1,5}))?");
    std::smatch parts;
    const auto stampAndNumber = fileName.fromFirstOccurrenceOf (prefix, false, false).toStdString();

    if (!fileName.startsWith (prefix) || !std::regex_match (stampAndNumber, parts, copyName))
        return std::nullopt;

    return std::make_pair (juce::String (parts[1].str()), parts[3].matched ? std::stoi (parts[3].str()) : 1);
}

/** The stamp of a copy kept at `when`, in UTC: local time goes back at the end of daylight
    saving or with a change of time zone, and a copy kept later would then rank as older. */
juce::String stampFor (juce::Time when)
{
    const auto seconds = (std::time_t) (when.toMilliseconds() / 1000);
    std::tm parts{};
    char text[32] = {};

    if (gmtime_r (&seconds, &parts) == nullptr || std::strftime (text, sizeof (text), "%Y%m%d-%H%M%S", &parts) == 0)
        return {};

    return text;
}

/** Whether a stamp is a time at which a copy can have been kept: a real date and time, not
    after now (stamped as `nowStamp`). Any other (a name made by hand, a clock far off) ranks
    oldest, so that it cannot keep its place among the newest for ever. */
bool isPastTime (const juce::String& stamp, const juce::String& nowStamp)
{
    std::tm parts{};

    if (std::sscanf (stamp.toRawUTF8(), "%4d%2d%2d-%2d%2d%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return false;

    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const auto seconds = timegm (&parts);

    return seconds != (std::time_t) -1 && stampFor (juce::Time ((juce::int64) seconds * 1000)) == stamp && stamp <= nowStamp;
}
} // namespace

juce::StringArray DamagedCopies::find (const HeldFolder& folder, const juce::String& name)
{
    const auto prefix = name + marker;
    juce::StringArray copies;

    for (const auto& entry : folder.findEntries (prefix))
        if (keptAt (entry, prefix).has_value())
            copies.add (entry);

    return copies;
}

juce::String DamagedCopies::nextName (const HeldFolder& folder, const juce::String& name)
{
    const auto prefix = name + marker;
    const auto stamp = stampFor (juce::Time::getCurrentTime());
    int number = 1;

    for (const auto& copy : find (folder, name))
        if (const auto kept = keptAt (copy, prefix); kept->first == stamp)
            number = juce::jmax (number, kept->second + 1);

    return prefix + stamp + (number > 1 ? "-" + juce::String (number) : juce::String());
}

bool DamagedCopies::isCopyName (const juce::String& candidate, const juce::String& name)
{
    return keptAt (candidate, name + marker).has_value();
}

void DamagedCopies::removeOldest (const HeldFolder& folder, const juce::String& name, const juce::String& keptNow)
{
    // Ranked by when each was kept, as its name says: a copy is kept by renaming the damaged
    // file, which keeps the time it was last written, so the file's own times say nothing
    // about it. The copy kept now stays whatever its name says.
    const auto prefix = name + marker;
    std::vector<std::pair<std::tuple<bool, juce::String, int>, juce::String>> earlier;
    const auto now = stampFor (juce::Time::getCurrentTime());

    for (const auto& copy : find (folder, name))
    {
        if (copy == keptNow)
            continue;

        const auto [stamp, number] = *keptAt (copy, prefix);
        earlier.emplace_back (std::make_tuple (isPastTime (stamp, now), stamp, number), copy);
    }

    std::sort (earlier.begin(), earlier.end(), [] (const auto& a, const auto& b)
               { return a.first > b.first; });

    for (size_t i = maxEarlierCopies; i < earlier.size(); ++i)
        folder.remove (earlier[i].second);
}

juce::Result DamagedCopies::keep (const HeldFolder& folder, const juce::String& name, const juce::MemoryBlock& contents, size_t maxBytes, juce::String& copy)
{
    juce::StringArray refused;
    copy.clear();

    // Every copy is looked at, so that one that cannot be read is named at every change, not
    // only at the first.
    for (const auto& earlier : find (folder, name))
    {
        juce::MemoryBlock kept;

        if (const auto read = folder.read (earlier, kept, HeldFolder::Links::notFollowed, maxBytes); read.failed())
            refused.add (folder.getPath().getChildFile (earlier).getFullPathName() + " " + read.getErrorMessage());
        else if (copy.isEmpty() && kept == contents)
            copy = earlier;
    }

    const auto refusals = refused.isEmpty() ? juce::Result::ok()
                                            : juce::Result::fail ("left as it is: " + refused.joinIntoString ("; "));

    if (copy.isNotEmpty())
        return refusals;

    const auto newCopy = nextName (folder, name);

    if (const auto written = SaveInProgressFile::replace (folder, newCopy, contents.getData(), contents.getSize()); written.failed())
        return juce::Result::fail (written.getErrorMessage() + (refusals.failed() ? "; " + refusals.getErrorMessage() : juce::String()));

    copy = newCopy;
    removeOldest (folder, name, newCopy);
    return refusals;
}
