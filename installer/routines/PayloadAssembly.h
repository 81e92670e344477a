/*
    The payload's assembly: the embedded chunk resources joined into one zip archive in memory,
    and the placeholders an install path may begin with. Pure functions of their inputs (and,
    for the placeholders, of the shell's known folders); any thread.
*/

#pragma once

#include "InstallerResourceTable.h"

#include <memory>

namespace PayloadAssembly
{

/** The marker in a resource's file name that makes it a payload piece. */
inline constexpr const char* chunkMarker = ".zepChunk";

/** Placeholders an install path may begin with. */
inline constexpr const char* userAppDataPlaceholder = "C:/__userAppDataDir__";
inline constexpr const char* commonAppDataPlaceholder = "C:/__commonAppDataDir__";

/** The table's chunk file names in the order they are joined: ascending natural order, so a
    piece numbered 2 comes before one numbered 10. Each entry is its index in the table. */
juce::Array<int> getChunkOrder (const InstallerResourceTable& table);

/** The payload zip: the chunk resources' bytes joined in chunk order; without any chunk, the
    resource "Payload_zip" when it holds at least one byte; otherwise an empty block. */
std::unique_ptr<juce::MemoryBlock> assemblePayload (const InstallerResourceTable& table);

/** Replaces a leading placeholder (and every other occurrence of it) by the known folder's
    path with forward slashes; an empty text when the shell gives no folder. Any other path is
    left as it is. */
void resolvePathPlaceholders (juce::String& path);

} // namespace PayloadAssembly
