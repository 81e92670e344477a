#include "WriteLinesToFile.h"

#include <filesystem>

namespace
{
constexpr int linesBufferSize = 16384;

bool writeText (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file, linesBufferSize);

    if (!out.openedOk() || !out.truncate().wasOk())
        return false;

    if (!out.writeText (text, false, false, "\r\n"))
        return false;

    out.flush();
    return out.getStatus().wasOk();
}

// A rename within one folder replaces the target in a single step: there is no moment in
// which neither the old nor the new file exists under the target's name.
bool renameOver (const juce::File& from, const juce::File& to)
{
    std::error_code error;
    std::filesystem::rename (from.getFullPathName().toStdString(), to.getFullPathName().toStdString(), error);
    return !error;
}
} // namespace

bool writeLinesToFile (const juce::File& file, const juce::StringArray& lines)
{
    if (!file.getParentDirectory().createDirectory().wasOk() || file.isDirectory())
        return false;

    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (!writeText (temporary.getFile(), lines.joinIntoString ("\n")))
        return false;

    return renameOver (temporary.getFile(), file);
}
