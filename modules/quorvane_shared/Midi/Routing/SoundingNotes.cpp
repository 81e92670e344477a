/*
 * Forgets every sounding note and pedal with relaxed per-word stores, so a reader may see a partly
 * cleared record.
 */
#include "SoundingNotes.h"

namespace Quorvane
{

void SoundingNotes::clear() noexcept
{
    for (auto& word : keys)
        word.store (0, std::memory_order_relaxed);

    for (auto& word : pedals)
        word.store (0, std::memory_order_relaxed);
}

} // namespace Quorvane
