/*
    writeLinesToFile: replaces a file with a list of lines in one go. Any thread; it touches
    only the file it is given and a temporary file beside it.
*/

#pragma once

#include <juce_core/juce_core.h>

/** Writes the lines, joined by line feeds written as CR LF, whole into a fresh copy in the
    target's folder (creating the folder; see SaveInProgressFile) and then renames it over the
    target. The old file stays as it was until the new one is complete; on any failure (a full
    disk, a file-size limit cutting the write short) it is left untouched and the copy is
    removed.
    @returns true when the target now holds the lines */
bool writeLinesToFile (const juce::File& file, const juce::StringArray& lines);
