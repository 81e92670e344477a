/*
 * Builds zip archives in memory with every entry stored uncompressed. makeZip writes each entry as
 * a local header followed by its raw bytes. It collects the matching central-directory record in a
 * second stream, with that header's offset, then appends the directory and the end record that
 * points at it. crc32Of gives the checksum that both headers carry. MemoryOutputStream writes
 * little-endian, as zip requires.
 */
#pragma once

// Zip archives written byte by byte, so that a test can hold entries no well-behaved zip tool
// writes: "../" paths, absolute paths, symbolic links, names that are not text at all.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace testzip
{

struct ZipEntry
{
    std::string name;
    std::string data;
    bool symbolicLink = false; // data is then the link's target
};

inline juce::uint32 crc32Of (const std::string& data)
{
    juce::uint32 crc = 0xffffffff;
    // Bitwise reflected CRC-32: 0u - (crc & 1) is all ones when the low bit is set, selecting the
    // polynomial, and zero otherwise.
    for (char c : data)
    {
        crc ^= static_cast<juce::uint8> (c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // With the final inversion, empty data gives ~0xffffffff = 0.
    return ~crc;
}

/** A zip archive with stored (uncompressed) entries, written as the format says. */
inline juce::MemoryBlock makeZip (const std::vector<ZipEntry>& entries)
{
    juce::MemoryOutputStream out, directory;

    for (auto& entry : entries)
    {
        // Offsets and sizes go into 32-bit fields and the name length into 16 bits, with no zip64
        // records.
        auto offset = static_cast<int> (out.getPosition());
        auto crc = static_cast<int> (crc32Of (entry.data));
        auto size = static_cast<int> (entry.data.size());
        auto nameLength = static_cast<short> (entry.name.size());

        out.writeInt (0x04034b50);
        out.writeShort (20);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort (0x21);
        out.writeInt (crc);
        // Compressed and uncompressed sizes are equal because method 0 stores the data as is.
        out.writeInt (size);
        out.writeInt (size);
        out.writeShort (nameLength);
        out.writeShort (0);
        out.write (entry.name.data(), entry.name.size());
        out.write (entry.data.data(), entry.data.size());

        directory.writeInt (0x02014b50);
        // A high byte of 3 marks the creator as Unix, so readers take the mode from the top 16
        // bits of the external attributes below.
        directory.writeShort ((3 << 8) | 20);
        directory.writeShort (20);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0x21);
        directory.writeInt (crc);
        directory.writeInt (size);
        directory.writeInt (size);
        directory.writeShort (nameLength);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        // Octal modes: 0120777 is a symbolic link and 0100644 is a regular file.
        directory.writeInt (static_cast<int> ((entry.symbolicLink ? 0120777u : 0100644u) << 16));
        directory.writeInt (offset);
        directory.write (entry.name.data(), entry.name.size());
    }

    // The directory starts where the last entry's data ends, and the end record must give that
    // offset.
    auto directoryOffset = static_cast<int> (out.getPosition());
    out << directory.getMemoryBlock();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort (static_cast<short> (entries.size()));
    out.writeShort (static_cast<short> (entries.size()));
    out.writeInt (static_cast<int> (directory.getDataSize()));
    out.writeInt (directoryOffset);
    out.writeShort (0);
    return out.getMemoryBlock();
}

inline std::string toStdString (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

} // namespace testzip
