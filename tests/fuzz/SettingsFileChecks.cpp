// Properties of the settings file reader: whatever a crash or a disk left in the file, loading
// it is safe, what was loaded survives a save and a second load unchanged, and a file that it
// reads is no longer read once it is cut short.

#include "FuzzChecks.h"

#include "ValueTreeFile.h"

namespace quorvanefuzz
{
namespace
{
    /** The contents without their last byte, or for XML without the end of the last tag. */
    juce::MemoryBlock cutShort (const juce::MemoryBlock& contents, ValueTreeFile::Form form)
    {
        auto length = contents.getSize() - 1;

        if (form == ValueTreeFile::Form::xml)
            while (length > 0 && contents[length] != '>')
                --length;

        return { contents.getData(), length };
    }

    juce::String checkForm (const juce::MemoryBlock& contents, ValueTreeFile::Form form, const char* formName)
    {
        const auto loaded = ValueTreeFile::readContents (contents, form);

        if (!loaded.isValid())
            return {};

        if (ValueTreeFile::readContents (cutShort (contents, form), form).isValid())
            return juce::String (formName) + ": a file cut short was still read as a tree";

        juce::MemoryOutputStream saved;

        if (!ValueTreeFile::writeContents (loaded, saved, form))
            return juce::String (formName) + ": a loaded tree could not be saved";

        const auto reloaded = ValueTreeFile::readContents (saved.getMemoryBlock(), form);

        if (bytesOf (loaded) != bytesOf (reloaded))
            return juce::String (formName) + ": a tree changed on its way through a save and a second load: " + bytesOf (loaded).toBase64Encoding() + " became " + bytesOf (reloaded).toBase64Encoding();

        return {};
    }
} // namespace

juce::String checkSettingsFile (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock contents (data, size);

    if (auto problem = checkForm (contents, ValueTreeFile::Form::binary, "binary"); problem.isNotEmpty())
        return problem;

    return checkForm (contents, ValueTreeFile::Form::xml, "XML");
}

} // namespace quorvanefuzz
