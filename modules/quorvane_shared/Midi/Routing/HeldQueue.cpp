#include "HeldQueue.h"

#include <type_traits>
#include <utility>

namespace Quorvane
{

using Change = SoundingNotes::Change;

SoundingNotes::Effect HeldQueue::effectOf (const QuorvaneMessage& message) noexcept
{
    return SoundingNotes::effectOf (message.midi.getRawData(), message.midi.getRawDataSize());
}

void HeldQueue::add (Message&& message, bool beyondCaps)
{
    if (!beyondCaps)
        endsBeyondCaps.clear();

    if (messages == nullptr)
        messages = std::make_unique<std::deque<Message>>();

    messages->push_back (std::move (message));
}

HeldQueue::Message HeldQueue::takeFront()
{
    auto front = std::move (messages->front());
    messages->pop_front();
    return front;
}

void HeldQueue::giveBack (Message* first, int count)
{
    for (auto* m = first + count; m != first;)
        messages->push_front (std::move (*--m));
}

// Only ends count here: a start beyond the caps is dropped, so it cannot make a later end needless,
// while the note it would have started again may be sounding from a start held before.
bool HeldQueue::mustHoldBeyondCaps (const QuorvaneMessage& message)
{
    const auto effect = effectOf (message);
    const auto isEnd = effect.change == Change::noteEnds || effect.change == Change::allNotesEnd || effect.change == Change::pedalUp || effect.change == Change::allPedalsUp;
    return isEnd && endsBeyondCaps.keepsEnd (effect);
}

int HeldQueue::dropAll()
{
    const auto numDropped = size();
    messages.reset();
    endsBeyondCaps.clear();
    return numDropped;
}

// From the latest back: the first message met for a note or pedal decides it, and it is kept only
// when it ends it. A start met first means the end of the note, if any, is still to come.
int HeldQueue::dropAllButNeededEnds()
{
    const auto numHeld = size();
    Decided decided;
    std::deque<Message> kept;

    for (auto m = messages->rbegin(); m != messages->rend(); ++m)
        if (decided.keepsEnd (effectOf (m->message)))
            kept.push_front (std::move (*m));

    messages->swap (kept);
    endsBeyondCaps.clear();
    drainDeadlineTicks = 0;
    return numHeld - size();
}

bool HeldQueue::Decided::keepsEnd (const SoundingNotes::Effect& effect) noexcept
{
    const auto decide = [] (auto& bits, auto bit)
    {
        const auto undecided = (bits & bit) == 0;
        bits = (std::remove_reference_t<decltype (bits)>) (bits | bit);
        return undecided;
    };

    const auto channelBit = (juce::uint16) (1u << effect.channel);
    auto& keyWord = keys[(size_t) (effect.channel * 2 + ((effect.number >> 6) & 1))];
    const auto keyBit = juce::uint64{ 1 } << (effect.number & 63);
    const auto pedalBit = (juce::uint8) (1u << ((effect.number - SoundingNotes::sustainId) & 7)); // 64, 66, 67

    switch (effect.change)
    {
        case Change::noteStarts:
            decide (keyWord, keyBit);
            return false;
        case Change::noteEnds:
            return decide (keyWord, keyBit);
        case Change::pedalDown:
            decide (pedals[(size_t) effect.channel], pedalBit);
            return false;
        case Change::pedalUp:
            return decide (pedals[(size_t) effect.channel], pedalBit);
        case Change::allNotesEnd:
            return decide (allNotes, channelBit);
        case Change::allPedalsUp:
            return decide (allPedals, channelBit);
        case Change::none:
            break;
    }

    return false;
}

} // namespace Quorvane
