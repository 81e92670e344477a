/*
 * Chooses a client's ports from a request, in order of preference: keep its current ports, grant
 * the wanted ones, or search the first free block. Every result is clipped to the product's limit.
 */
#include "PortAssignment.h"

namespace Quorvane
{

PortSelection PortAssignment::choose (const Request& r) noexcept
{
    const auto othersHoldNone = (r.current.bits & r.heldByOthers.bits) == 0;
    // A wish that lies wholly inside the free ports takes precedence over keeping the current
    // ports.
    const auto keepsCurrent = !r.current.isEmpty() && r.current.liesInside (r.existing) && othersHoldNone && !r.wanted.liesInside (r.free);

    if (keepsCurrent)
        return clipToLimit (r.current, r.portsPerBank, r.maxBanks);

    if (!r.wanted.isEmpty() && r.wanted.liesInside (r.free))
        return clipToLimit (r.wanted, r.portsPerBank, r.maxBanks);

    if (!r.search)
        return {};

    return clipToLimit (searchBlock (r.portsPerBank, r.free), r.portsPerBank, r.maxBanks);
}

PortSelection PortAssignment::searchBlock (int portsPerBank, PortSelection freePorts) noexcept
{
    if (portsPerBank <= 0 || portsPerBank > 63)
        return {};

    // For example, portsPerBank 4 gives 0b1111. The loop slides it through positions 0..59, so its
    // highest bit is at most 62.
    const auto block = (juce::uint64 (1) << portsPerBank) - 1;

    for (int position = 0; position <= 63 - portsPerBank; ++position)
    {
        const PortSelection candidate (block << position);

        if (candidate.liesInside (freePorts))
            return candidate;
    }

    return {};
}

PortSelection PortAssignment::clipToLimit (PortSelection selection, int portsPerBank, int maxBanks) noexcept
{
    // The product is taken in 64 bits so it cannot overflow. A limit above 63 returns early
    // because shifting by 64 is undefined. For example, 8 ports × 2 banks gives the mask 0xFFFF.
    const auto limit = (juce::int64) portsPerBank * (juce::int64) maxBanks;

    if (limit > 63)
        return selection;

    if (limit <= 0)
        return {};

    return PortSelection (selection.bits & ((juce::uint64 (1) << limit) - 1));
}

} // namespace Quorvane
