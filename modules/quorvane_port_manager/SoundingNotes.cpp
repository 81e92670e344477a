/*
 * Tracks which notes and pedals sound on each channel in atomic words: apply() sets or clears one
 * bit per effect or zeroes a channel's words, and clear() zeroes all of them. Readers on other
 * threads see each word whole, but not a consistent snapshot across words.
 */
#include "SoundingNotes.h"

namespace Quorvane
{

void SoundingNotes::apply (const Effect& effect) noexcept
{
    // One writer: a plain load and store each, never a read-modify-write.
    auto& word = keyWord (effect.channel, effect.number);
    auto& pedalWord = pedals[(size_t) effect.channel];
    const auto relaxed = std::memory_order_relaxed;

    switch (effect.change)
    {
        case Change::noteStarts:
            // Only this key's bit changes; the other keys in the word keep their state.
            word.store (word.load (relaxed) | keyBit (effect.number), relaxed);
            break;
        case Change::noteEnds:
            word.store (word.load (relaxed) & ~keyBit (effect.number), relaxed);
            break;
        case Change::allNotesEnd:
            // A channel owns the two entries of keys starting at channel * 2, so zeroing both ends
            // every note on it and leaves its pedals alone.
            keys[(size_t) effect.channel * 2].store (0, relaxed);
            keys[(size_t) effect.channel * 2 + 1].store (0, relaxed);
            break;
        case Change::pedalDown:
            pedalWord.store ((juce::uint8) (pedalWord.load (relaxed) | pedalBit (effect.number)), relaxed);
            break;
        case Change::pedalUp:
            pedalWord.store ((juce::uint8) (pedalWord.load (relaxed) & ~pedalBit (effect.number)), relaxed);
            break;
        case Change::allPedalsUp:
            pedalWord.store (0, relaxed);
            break;
        // An effect with no change leaves every word as it was.
        case Change::none:
            break;
    }
}

void SoundingNotes::clear() noexcept
{
    // Words are zeroed one at a time, so a concurrent reader may briefly see some channels cleared
    // and others not.
    for (auto& word : keys)
        word.store (0, std::memory_order_relaxed);

    for (auto& word : pedals)
        word.store (0, std::memory_order_relaxed);
}

} // namespace Quorvane
