#pragma once

// A strict check of UTF-8 text: JUCE's own check lets overlong forms, surrogates and a lead
// byte whose sequence runs over the end pass, and its decoder then turns them into other
// characters, so text that passes only JUCE's check does not read back as the same bytes.
// Pure functions, any thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>

namespace Zepsonic
{
namespace StrictUtf8Detail
{
    // The first byte of each length of UTF-8 sequence, and the smallest code point that needs
    // that length, so that overlong forms are refused.
    struct Utf8Lead
    {
        juce::uint8 mask, value;
        int length;
        juce::uint32 minimum;
    };

    inline constexpr Utf8Lead utf8Leads[] = { { 0x80, 0x00, 1, 0 },
                                              { 0xe0, 0xc0, 2, 0x80 },
                                              { 0xf0, 0xe0, 3, 0x800 },
                                              { 0xf8, 0xf0, 4, 0x10000 } };

    inline const Utf8Lead* findUtf8Lead (juce::uint8 byte) noexcept
    {
        for (const auto& lead : utf8Leads)
            if ((byte & lead.mask) == lead.value)
                return &lead;

        return nullptr;
    }

} // namespace StrictUtf8Detail

/** Whether the text up to its terminator, or the whole range when it has none, is UTF-8 with
    no overlong form, surrogate or code point above U+10FFFF. */
inline bool isStrictUtf8 (const char* text, size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text);

    for (size_t i = 0; i < numBytes && bytes[i] != 0;)
    {
        const auto* lead = StrictUtf8Detail::findUtf8Lead (bytes[i]);

        if (lead == nullptr || numBytes - i < (size_t) lead->length)
            return false;

        juce::uint32 codePoint = bytes[i] & (juce::uint8) ~lead->mask;

        for (size_t k = 1; k < (size_t) lead->length; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
        }

        if (codePoint < lead->minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) lead->length;
    }

    return true;
}

/** The same for a juce::String, which keeps whatever bytes it was made from: JUCE's own
    walks through such a text (path parsing, searching, XML reading) can run past its end. */
inline bool isStrictUtf8 (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    return isStrictUtf8 (raw, std::strlen (raw));
}

} // namespace Zepsonic
