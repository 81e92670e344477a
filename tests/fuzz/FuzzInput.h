#pragma once

// Reads a fuzzer's bytes as a series of choices. Past the end every choice is 0, so that any
// input, the empty one included, describes a whole case.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvanefuzz
{

class FuzzInput
{
public:
    FuzzInput (const std::uint8_t* bytes, std::size_t numBytes)
        : data (bytes), size (numBytes) {}

    bool atEnd() const { return pos >= size; }

    juce::uint8 next() { return pos < size ? data[pos++] : 0; }

    /** A length byte (at most maxLength) and then that many bytes, as they came. */
    std::string bytes (std::size_t maxLength)
    {
        const auto length = next() % (maxLength + 1);
        std::string result;

        while (result.size() < length && pos < size)
            result.push_back (static_cast<char> (data[pos++]));

        return result;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

} // namespace quorvanefuzz
