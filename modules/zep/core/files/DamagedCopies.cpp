#include "DamagedCopies.h"

#include "SaveInProgressFile.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include <sys/stat.h>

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

/** When the entry's contents were last written, in milliseconds; 0 when unknown. */
juce::int64 writtenAtMs (const struct stat& info)
{
#if JUCE_MAC
    const auto& written = info.st_mtimespec;
#else
    const auto& written = info.st_mtim;
#endif
    return (juce::int64) written.tv_sec * 1000 + (juce::int64) written.tv_nsec / 1000000;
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
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    int number = 1;

    for (const auto& copy : find (folder, name))
        if (const auto kept = keptAt (copy, prefix); kept->first == stamp)
            number = juce::jmax (number, kept->second + 1);

    return prefix + stamp + (number > 1 ? "-" + juce::String (number) : juce::String());
}

void DamagedCopies::removeOldest (const HeldFolder& folder, const juce::String& name, const juce::String& keptNow)
{
    // The names carry the clock's date when each was kept, and a clock set back (or a copy
    // from another machine) dates an earlier copy after the one kept now. Their times on disk
    // go by when their contents were written instead; the copy kept now stays whatever its
    // times say.
    struct Copy
    {
        juce::String name;
        juce::int64 writtenMs;
        std::pair<juce::String, int> keptAt;
    };

    const auto prefix = name + marker;
    std::vector<Copy> earlier;

    for (const auto& copy : find (folder, name))
    {
        struct stat info;

        if (copy != keptNow)
            earlier.push_back ({ copy, folder.getInfo (copy, info) ? writtenAtMs (info) : 0, *keptAt (copy, prefix) });
    }

    std::sort (earlier.begin(), earlier.end(), [] (const Copy& a, const Copy& b)
               { return a.writtenMs != b.writtenMs ? a.writtenMs > b.writtenMs : a.keptAt > b.keptAt; });

    for (size_t i = maxEarlierCopies; i < earlier.size(); ++i)
        folder.remove (earlier[i].name);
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
