#include "DamagedCopies.h"

#include "SaveInProgressFile.h"

#include <algorithm>
#include <optional>
#include <regex>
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
    std::vector<std::pair<std::pair<juce::String, int>, juce::String>> earlier;

    for (const auto& copy : find (folder, name))
        if (copy != keptNow)
            earlier.emplace_back (*keptAt (copy, prefix), copy);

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
