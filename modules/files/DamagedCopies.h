/*
    DamagedCopies: the copies of a damaged file that are kept aside beside it, so that a file
    that could not be read is never lost: "<file>.damaged-<YYYYmmdd>-<HHMMSS>", and
    "<file>.damaged-<YYYYmmdd>-<HHMMSS>-<N>" (N from 2) for further copies of the same second,
    stamped in UTC, so that local time going back never makes a later copy look older.
    Only names of exactly that form count as copies: no other file is ever read or removed. The
    copy kept now is never removed; of the earlier ones the newest few by when they were kept,
    as their names say, stay, whatever times their files carry (a copy kept by a rename carries
    the time its contents were written). A stamp that is no real time, or lies after now, ranks
    oldest.

    Everything is done in a folder held open (see HeldFolder), never through a link. Only static
    functions; each call stands alone and may run on any thread.
*/

#pragma once

#include "HeldFolder.h"

#include <juce_core/juce_core.h>

class DamagedCopies
{
public:
    /** What follows the file's name in the names of the copies. */
    static constexpr const char* marker = ".damaged-";

    /** How many copies kept earlier stay beside the one kept now; older ones are removed. */
    static constexpr int maxEarlierCopies = 5;

    /** The names of the copies of the entry `name` in `folder`. */
    static juce::StringArray find (const HeldFolder& folder, const juce::String& name);

    /** Whether `candidate` is named as a copy of the entry `name`. */
    static bool isCopyName (const juce::String& candidate, const juce::String& name);

    /** A name for a copy kept now: this second's, after the newest copy of this second (also
        when older ones have been removed). */
    static juce::String nextName (const HeldFolder& folder, const juce::String& name);

    /** Removes the copies of `name` beyond the newest maxEarlierCopies by when they were kept,
        never `keptNow`. */
    static void removeOldest (const HeldFolder& folder, const juce::String& name, const juce::String& keptNow);

    /** Keeps `contents`, the damaged contents of the entry `name`, as a copy beside it, through
        the one checked write; an earlier copy that holds the same bytes is used again instead.
        Earlier copies are read as plain files of at most `maxBytes` bytes only: one that is not
        (a pipe, a link, a device, a larger file) is left as it is, and the result names it.
        `copy` is the name of the copy that holds the contents, or empty when none could be
        kept. */
    static juce::Result keep (const HeldFolder& folder, const juce::String& name, const juce::MemoryBlock& contents, size_t maxBytes, juce::String& copy);

private:
    DamagedCopies() = delete;
};
