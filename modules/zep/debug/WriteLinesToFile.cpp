/*
 * Builds the whole text in memory first, then has SaveInProgressFile swap it in for the target.
 */
#include "WriteLinesToFile.h"

#include "SaveInProgressFile.h"

bool writeLinesToFile (const juce::File& file, const juce::StringArray& lines)
{
    if (!file.getParentDirectory().createDirectory().wasOk() || file.isDirectory())
        return false;

    juce::MemoryOutputStream text;
    // Each line feed is written as CR LF.
    text.writeText (lines.joinIntoString ("\n"), false, false, "\r\n");
    return SaveInProgressFile::replace (file, text.getData(), text.getDataSize()).wasOk();
}
