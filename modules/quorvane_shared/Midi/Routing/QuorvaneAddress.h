#pragma once

// The four-byte address of a connector in the message router's address map, with the
// fixed addresses of the product family's standard connectors. A plain value type, usable
// on any thread.

#include <juce_core/juce_core.h>

/** AppId, Group, Section and Member, compared and copied as one four-byte value. The
    all-zero address stands for no address. */
struct QuorvaneAddress
{
    juce::uint8 AppId = 0;
    juce::uint8 Group = 0;
    juce::uint8 Section = 0;
    juce::uint8 Member = 0;

    /** The AppId of every address the router can deliver to. */
    static constexpr juce::uint8 routableAppId = 127;

    bool isNull() const noexcept { return AppId == 0 && Group == 0 && Section == 0 && Member == 0; }

    bool operator== (const QuorvaneAddress& other) const noexcept
    {
        return AppId == other.AppId && Group == other.Group && Section == other.Section && Member == other.Member;
    }

    bool operator!= (const QuorvaneAddress& other) const noexcept { return !operator== (other); }
};

static_assert (sizeof (QuorvaneAddress) == 4, "an address is exactly four bytes");

/** The key of an address in the router's map: AppId is the most significant byte. */
constexpr juce::uint32 addressKey (const QuorvaneAddress& address) noexcept
{
    return ((juce::uint32) address.AppId << 24) | ((juce::uint32) address.Group << 16) | ((juce::uint32) address.Section << 8) | (juce::uint32) address.Member;
}

namespace QuorvaneAddressBook
{
constexpr QuorvaneAddress Local{ 127, 0, 0, 0 };
constexpr QuorvaneAddress PartiscopeProcessor{ 127, 0, 0, 1 };
constexpr QuorvaneAddress PresetProcessor{ 127, 10, 0, 0 };
constexpr QuorvaneAddress VoiceProcessor{ 127, 10, 0, 1 };
constexpr QuorvaneAddress PluginProcessor{ 127, 20, 0, 0 };
} // namespace QuorvaneAddressBook
