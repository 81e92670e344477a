/*
 * Keeps, for each folder identity, the bytes last read and last written at one name, plus the
 * newest bytes across all folders, and judges found contents against them. noteRead and
 * noteWritten both go through use, which moves the folder to the back as most recently used and
 * drops the front one when full. Reads set newest only until the first write. mayBeOwn compares
 * sizes alone, so a caller can skip reading; isOwn compares every byte.
 */
#include "OwnContents.h"

#include <algorithm>
#include <cstring>

namespace
{
bool holds (const std::shared_ptr<const juce::MemoryBlock>& kept, const void* data, size_t numBytes)
{
    // With numBytes zero memcmp is skipped, so empty data matches a kept empty block.
    return kept != nullptr && kept->getSize() == numBytes && (numBytes == 0 || std::memcmp (kept->getData(), data, numBytes) == 0);
}

bool hasSize (const std::shared_ptr<const juce::MemoryBlock>& kept, juce::uint64 numBytes)
{
    return kept != nullptr && (juce::uint64) kept->getSize() == numBytes;
}
} // namespace

void OwnContents::noteRead (const HeldFolder::Identity& folder, const juce::MemoryBlock& contents)
{
    auto& used = use (folder);
    // newest, when set below, shares this block rather than copying it.
    used.lastRead = std::make_shared<const juce::MemoryBlock> (contents);

    // Bytes read are the newest only until the owner writes any.
    if (!wroteAny)
        newest = used.lastRead;
}

void OwnContents::noteWritten (const HeldFolder::Identity& folder, const void* data, size_t numBytes)
{
    newest = std::make_shared<const juce::MemoryBlock> (data, numBytes);
    wroteAny = true;
    use (folder).lastWritten = newest;
}

bool OwnContents::mayBeOwn (const HeldFolder::Identity& folder, juce::uint64 numBytes) const
{
    // A size match is enough here; the bytes are checked later by isOwn.
    if (hasSize (newest, numBytes))
        return true;

    const auto* kept = find (folder);
    return kept != nullptr && (hasSize (kept->lastRead, numBytes) || hasSize (kept->lastWritten, numBytes));
}

bool OwnContents::isOwn (const HeldFolder::Identity& folder, const void* data, size_t numBytes) const
{
    // The newest bytes are the owner's wherever it finds them, also in a folder it never used:
    // a copy of its own folder put back at the path holds them.
    if (holds (newest, data, numBytes))
        return true;

    const auto* kept = find (folder);
    return kept != nullptr && (holds (kept->lastRead, data, numBytes) || holds (kept->lastWritten, data, numBytes));
}

const OwnContents::Folder* OwnContents::find (const HeldFolder::Identity& folder) const
{
    const auto found = std::find_if (folders.begin(), folders.end(), [&folder] (const Folder& f)
                                     { return f.identity == folder; });
    return found != folders.end() ? &*found : nullptr;
}

OwnContents::Folder& OwnContents::use (const HeldFolder::Identity& folder)
{
    auto found = std::find_if (folders.begin(), folders.end(), [&folder] (const Folder& f)
                               { return f.identity == folder; });
    // A known folder is taken out and pushed back, keeping the last used at the back.
    Folder used{ folder, {}, {} };

    if (found != folders.end())
    {
        used = std::move (*found);
        folders.erase (found);
    }
    else if (folders.size() >= maxFolders)
    {
        // At 64 folders, a 65th drops folders.front(), the one used longest ago.
        folders.erase (folders.begin());
    }

    folders.push_back (std::move (used));
    // The reference stays valid only until the next use, since push_back may reallocate.
    return folders.back();
}
