#pragma once

// A set of the hub's numbered ports in one 64-bit mask: bit i stands for the port numbered
// i + 1 ("Partiscope Port 01" is bit 0). A plain value type, usable on any thread. In a
// property tree a selection is stored as the 64-bit integer with the same bits.

#include <juce_core/juce_core.h>
#include <type_traits>

namespace Quorvane
{

struct PortSelection
{
    /** The number of ports a selection can hold: ports 1 to 64. */
    static constexpr int maxPorts = 64;

    juce::uint64 bits = 0;

    PortSelection() = default;

    /** Any integer converts, so a value read from a tree as int64 gives its bits unchanged. */
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    PortSelection (Integer mask) noexcept : bits ((juce::uint64) mask)
    {
    }

    /** Reads the 64-bit integer a tree stores; a missing or non-numeric value gives no ports. */
    explicit PortSelection (const juce::var& value);

    operator juce::uint64() const noexcept { return bits; }

    /** The stored form: the same bits as a signed 64-bit integer. */
    juce::int64 toInt64() const noexcept { return (juce::int64) bits; }
    juce::var toVar() const { return juce::var (toInt64()); }

    /** The ports 1 to numPorts: empty for numPorts <= 0, all 64 bits for numPorts >= 64. */
    static PortSelection firstPorts (int numPorts) noexcept;

    /** portIndex is 0-based (0 is port 1); indices outside 0..63 are never selected. */
    bool isSelected (int portIndex) const noexcept;
    PortSelection withPort (int portIndex, bool shouldBeSelected = true) const noexcept;

    bool isEmpty() const noexcept { return bits == 0; }
    int countPorts() const noexcept;

    /** True when every port of this selection is also in other (an empty set lies in any set). */
    bool liesInside (PortSelection other) const noexcept { return (bits & ~other.bits) == 0; }

    /** 0-based indices of the selected ports, lowest first. */
    juce::Array<int> getPortIndices() const;

    /** The highest selected 0-based index, or -1 when empty. */
    int getHighestPortIndex() const noexcept;
};

} // namespace Quorvane

template <>
struct juce::VariantConverter<Quorvane::PortSelection>
{
    static Quorvane::PortSelection fromVar (const juce::var& v) { return Quorvane::PortSelection (v); }
    static juce::var toVar (const Quorvane::PortSelection& s) { return s.toVar(); }
};
