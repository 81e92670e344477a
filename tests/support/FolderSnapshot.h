#pragma once

// What a folder holds, for tests that check that nothing in it was created, written, renamed
// or removed: every entry below it (links not followed) with its kind, size, inode and time
// of last change, one line each, sorted. Any thread.

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace quorvanetest
{

inline juce::String describeFolder (const juce::File& folder)
{
    juce::StringArray lines;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        struct stat info;
        const auto path = entry.getFile().getRelativePathFrom (folder);

        if (lstat (entry.getFile().getFullPathName().toRawUTF8(), &info) != 0)
        {
            lines.add (path + " (gone while listed)");
            continue;
        }

        lines.add (path + " mode " + juce::String::toHexString ((int) info.st_mode) + ", " + juce::String ((juce::int64) info.st_size) + " bytes, inode " + juce::String ((juce::int64) info.st_ino) + ", changed " + juce::String ((juce::int64) info.st_mtim.tv_sec) + "." + juce::String ((juce::int64) info.st_mtim.tv_nsec).paddedLeft ('0', 9));
    }

    lines.sort (false);
    return lines.joinIntoString ("\n");
}

} // namespace quorvanetest
