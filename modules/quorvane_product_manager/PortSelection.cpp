#include "PortSelection.h"

namespace Quorvane
{

PortSelection::PortSelection (const juce::var& value)
    : bits ((value.isInt() || value.isInt64() || value.isDouble() || value.isBool() || value.isString())
                ? (juce::uint64) (juce::int64) value
                : 0)
{
}

PortSelection PortSelection::firstPorts (int numPorts) noexcept
{
    if (numPorts <= 0)
        return {};

    if (numPorts >= maxPorts)
        return PortSelection (~(juce::uint64) 0);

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
    for (int i = maxPorts - 1; i >= 0; --i)
        if (isSelected (i))
            return i;

    return -1;
}

} // namespace Quorvane
