#pragma once

// What a user does to a settings folder from the shell while a program runs: copies it away
// with `cp -a`, removes it and copies it back, or moves a folder to another disk and leaves a
// link in its place. Each makes new folders (new inodes) with the same bytes. Any thread.

#include <juce_core/juce_core.h>

#include <cstdlib>

#include <unistd.h>

namespace quorvanetest
{

inline bool runShellCommand (const juce::String& command)
{
    return std::system (command.toRawUTF8()) == 0;
}

inline juce::String shellQuoted (const juce::File& f)
{
    return f.getFullPathName().quoted ('\'');
}

/** Removes `folder` and copies `away` back in its place (cp -a). */
inline bool copyFolderBack (const juce::File& folder, const juce::File& away)
{
    return runShellCommand ("rm -r " + shellQuoted (folder) + " && cp -a " + shellQuoted (away) + " " + shellQuoted (folder));
}

/** Copies `folder` to `away` (cp -a). */
inline bool copyFolderAway (const juce::File& folder, const juce::File& away)
{
    return runShellCommand ("cp -a " + shellQuoted (folder) + " " + shellQuoted (away));
}

/** A folder named `name` on another disk than the temporary files when there is one (a
    tmpfs), else in `fallback`: either way what is moved there is copied, as to another disk. */
inline juce::File onAnotherDisk (const juce::File& fallback, const juce::String& name)
{
    const juce::File shm ("/dev/shm");
    const auto where = shm.isDirectory() && shm.hasWriteAccess() ? shm : fallback;
    return where.getChildFile (name + "-" + juce::String (getpid()));
}

/** Moves `folder` to `elsewhere` the way a move to another disk does (cp -a, then rm -r) and
    leaves a link to it in its place. */
inline bool moveBehindALink (const juce::File& folder, const juce::File& elsewhere)
{
    return runShellCommand ("cp -a " + shellQuoted (folder) + " " + shellQuoted (elsewhere) + " && rm -r " + shellQuoted (folder) + " && ln -s " + shellQuoted (elsewhere) + " " + shellQuoted (folder));
}

/** Undoes moveBehindALink: removes the link at `folder` and the folder moved. */
inline void removeLinkAndFolderMoved (const juce::File& folder, const juce::File& elsewhere)
{
    if (folder.isSymbolicLink())
        folder.deleteFile();

    elsewhere.deleteRecursively();
}

} // namespace quorvanetest
