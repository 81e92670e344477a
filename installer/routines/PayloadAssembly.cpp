/*
 * Joins the payload's chunk resources, chosen by the chunk marker in their file names, into one
 * memory block, or uses the single resource "Payload_zip" when no name carries the marker. It also
 * swaps a leading install-path placeholder for a known folder's path. assemblePayload calls
 * getChunkOrder to learn which table indices to read, and no state is kept between calls.
 */
#include "installer/routines/PayloadAssembly.h"

#include "WindowsPlatform.h"

#include <algorithm>
#include <cstring>

namespace PayloadAssembly
{

juce::Array<int> getChunkOrder (const InstallerResourceTable& table)
{
    std::vector<int> order;
    for (int i = 0; i < table.resourceFileNames.size(); ++i)
        if (table.resourceFileNames[i].contains (chunkMarker))
            order.push_back (i);

    // The stable sort keeps table order for names that compare equal, so "a.zepChunk2" joins
    // before "a.zepChunk10".
    std::stable_sort (order.begin(), order.end(), [&table] (int a, int b)
                      { return table.resourceFileNames[a].compareNatural (table.resourceFileNames[b]) < 0; });

    juce::Array<int> result;
    for (auto index : order)
        result.add (index);

    return result;
}

std::unique_ptr<juce::MemoryBlock> assemblePayload (const InstallerResourceTable& table)
{
    struct Piece
    {
        const char* data;
        size_t size;
    };

    std::vector<Piece> pieces;
    for (auto index : getChunkOrder (table))
    {
        int size = 0;
        // A chunk that find cannot locate, or that is empty, is skipped, and the archive is joined
        // without it.
        if (auto* data = table.find (table.resourceNames[index].toRawUTF8(), size); data != nullptr && size > 0)
            pieces.push_back ({ data, static_cast<size_t> (size) });
    }

    // The fallback depends on whether any chunk name exists, not on whether a chunk was found, so
    // missing chunk data never brings in Payload_zip.
    if (getChunkOrder (table).isEmpty())
    {
        int size = 0;
        if (auto* data = table.find ("Payload_zip", size); data != nullptr && size > 0)
            pieces.push_back ({ data, static_cast<size_t> (size) });
    }

    // One allocation for the whole archive, then one copy of each piece.
    size_t total = 0;
    for (auto& piece : pieces)
        total += piece.size;

    // With no pieces, total is 0 and an empty block is returned.
    auto payload = std::make_unique<juce::MemoryBlock> (total);
    auto* destination = static_cast<char*> (payload->getData());
    for (auto& piece : pieces)
    {
        std::memcpy (destination, piece.data, piece.size);
        destination += piece.size;
    }

    return payload;
}

void resolvePathPlaceholders (juce::String& path)
{
    const struct
    {
        const char* placeholder;
        WindowsPlatform::KnownFolder folder;
    } placeholders[] = {
        { userAppDataPlaceholder, WindowsPlatform::KnownFolder::userAppData },
        { commonAppDataPlaceholder, WindowsPlatform::KnownFolder::commonAppData },
    };

    // Each placeholder is tested against the path as already rewritten, and replace swaps every
    // occurrence, not only the leading one.
    for (auto& entry : placeholders)
        if (path.startsWith (entry.placeholder))
            path = path.replace (entry.placeholder, WindowsPlatform::getKnownFolderPath (entry.folder).replaceCharacter ('\\', '/'));
}

} // namespace PayloadAssembly
