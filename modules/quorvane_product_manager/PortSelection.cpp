/*
 * Converts between the var a tree stores and the 64-bit port mask, and answers set questions on
 * that mask. All index queries go through isSelected(), which treats indices outside 0..63 as
 * unselected.
 */
#include "PortSelection.h"

#include <cmath>

namespace Quorvane
{

namespace
{
// A client may store any number: one that is not finite or lies outside the 64-bit range has
// no integer form (converting it would be undefined), so it selects no ports.
bool fitsInt64 (double d) noexcept
{
    // The upper bound 2^63 is exclusive because it is one past the largest int64, while -2^63 is
    // itself a valid int64.
    return std::isfinite (d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

juce::uint64 bitsOf (const juce::var& value) noexcept
{
    if (value.isDouble())
        return fitsInt64 ((double) value) ? (juce::uint64) (juce::int64) value : 0;

    // These go through var's int64 conversion: "5" selects bits 0 and 2, true selects port 1, and
    // -1 keeps its two's-complement bits and selects all 64 ports.
    if (value.isInt() || value.isInt64() || value.isBool() || value.isString())
        return (juce::uint64) (juce::int64) value;

    return 0;
}
} // namespace

PortSelection::PortSelection (const juce::var& value) : bits (bitsOf (value))
{
}

PortSelection PortSelection::firstPorts (int numPorts) noexcept
{
    if (numPorts <= 0)
        return {};

    // Shifting a 64-bit one by 64 is undefined, so the full mask is built directly.
    if (numPorts >= maxPorts)
        return PortSelection (~(juce::uint64) 0);

    // Example: 3 gives (1 << 3) - 1 = 0b111, which is ports 1 to 3.
    return PortSelection ((((juce::uint64) 1) << numPorts) - 1);
}

bool PortSelection::isSelected (int portIndex) const noexcept
{
    if (! juce::isPositiveAndBelow (portIndex, maxPorts))
        return false;

    return (bits >> portIndex) & 1;
}

PortSelection PortSelection::withPort (int portIndex, bool shouldBeSelected) const noexcept
{
    if (! juce::isPositiveAndBelow (portIndex, maxPorts))
        return *this;

    const auto bit = ((juce::uint64) 1) << portIndex;
    return PortSelection (shouldBeSelected ? (bits | bit) : (bits & ~bit));
}

int PortSelection::countPorts() const noexcept
{
    return juce::countNumberOfBits (bits);
}

juce::Array<int> PortSelection::getPortIndices() const
{
    juce::Array<int> indices;

    for (int i = 0; i < maxPorts; ++i)
        if (isSelected (i))
            indices.add (i);

    return indices;
}

int PortSelection::getHighestPortIndex() const noexcept
{
    // The scan runs from the top down, so the first hit is the highest; an empty mask falls
    // through to -1.
    for (int i = maxPorts - 1; i >= 0; --i)
        if (isSelected (i))
            return i;

    return -1;
}

} // namespace Quorvane
