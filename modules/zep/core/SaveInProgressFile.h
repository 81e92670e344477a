/*
    SaveInProgressFile: the copy that a save writes beside the file it replaces, under a name of
    its own ("<file>.saving-<process id>-<count>"), and the rule for removing such copies that a
    save cut off by the end of its process left behind.

    The copy is always created new: a name at which anything already exists (a file, a link, a
    leftover of an earlier process with the same id) is passed over for the next one, so a save
    never writes through a link or into someone else's file. Its writer holds an advisory lock
    (flock) on it from creation until it has been renamed over the file or removed; the system
    drops that lock when the writer's process ends, whatever PID namespace it runs in. A copy is
    therefore removed as a leftover only by someone who can take its lock.

    Only static functions; each call stands alone and may run on any thread.
*/

#pragma once

#include <juce_core/juce_core.h>

class SaveInProgressFile
{
public:
    /** What follows the file's name in the names of the copies. */
    static constexpr const char* marker = ".saving-";

    /** Writes `numBytes` bytes to a fresh copy beside `target` and renames it over `target`;
        the copy is removed when that fails. The result says what went wrong. */
    static juce::Result replace (const juce::File& target, const void* data, size_t numBytes);

    /** The id of the process that named `candidate` as a copy of `target`, or 0 when its name
        is not exactly of that form. */
    static int getWriterProcessId (const juce::File& candidate, const juce::File& target);

    /** Removes `leftover` when it is a regular file that nobody holds locked; false when it
        was left alone. */
    static bool removeIfAbandoned (const juce::File& leftover);

private:
    SaveInProgressFile() = delete;
};
