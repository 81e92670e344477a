// Properties of the settings file reader: whatever a crash or a disk left in the file, loading
// it is safe, and what was loaded survives a save and a second load unchanged.

#include "FuzzChecks.h"

#include "ValueTreeFile.h"

#include <unistd.h>

namespace quorvanefuzz
{
namespace
{
    // Trees are compared by their binary form: a NaN never equals itself as a juce::var.
    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    juce::File scratchFolder()
    {
        static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("quorvane-fuzz-" + juce::String ((int) getpid()));
        folder.createDirectory();
        return folder;
    }

    // The settings tree as the application base loads it: a tree of the file's own type whose
    // properties and children are replaced by the file's.
    juce::ValueTree loadWithSettingsFile (const juce::File& file)
    {
        juce::ValueTree tree ("AppProperties");
        ValueTreeFile settings (tree, file);
        return tree.createCopy();
    }
} // namespace

juce::String checkSettingsFile (const std::uint8_t* data, std::size_t size)
{
    const auto first = scratchFolder().getChildFile ("first.properties");
    const auto second = scratchFolder().getChildFile ("second.properties");
    first.replaceWithData (data, size);
    second.deleteFile();

    const auto loaded = loadWithSettingsFile (first);

    {
        juce::ValueTree copy ("AppProperties");
        ValueTreeFile writer (copy, second);

        if (!writer.save (loaded))
            return "a loaded tree could not be saved";
    }

    const auto reloaded = loadWithSettingsFile (second);

    if (bytesOf (loaded) != bytesOf (reloaded))
        return "a tree changed on its way through a save and a second load";

    return {};
}

} // namespace quorvanefuzz
