#include "HeldQueue.h"

#include <utility>

namespace Quorvane
{

using Change = SoundingNotes::Change;

SoundingNotes::Effect HeldQueue::effectOf (const QuorvaneMessage& message) noexcept
{
    return SoundingNotes::effectOf (message.midi.getRawData(), message.midi.getRawDataSize());
}

void HeldQueue::add (Message&& message)
{
    if (!message.beyondCaps)
        endsBeyondCaps.clear();

    if (messages == nullptr)
        messages = std::make_unique<std::deque<Message>>();

    messages->push_back (std::move (message));
}

HeldQueue::Message HeldQueue::takeFront()
{
    auto front = std::move (messages->front());
    messages->pop_front();

    if (front.beyondCaps)
        endsBeyondCaps.forget (effectOf (front.message));

    return front;
}

void HeldQueue::giveBack (Message* first, int count)
{
    for (auto* m = first + count; m != first;)
    {
        if ((--m)->beyondCaps)
            endsBeyondCaps.keepsEnd (effectOf (m->message));

        messages->push_front (std::move (*m));
    }
}

// Only ends count here: a start beyond the caps is dropped, so it cannot make a later end needless,
// while the note it would have started again may be sounding from a start held before.
bool HeldQueue::mustHoldBeyondCaps (const QuorvaneMessage& message)
{
    const auto effect = effectOf (message);
    return isEnd (effect) && endsBeyondCaps.keepsEnd (effect);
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

std::pair<juce::uint64*, juce::uint64> HeldQueue::Decided::bitsOf (const SoundingNotes::Effect& effect) noexcept
{
    const auto channel = effect.channel & 15;
    const auto number = effect.number & 127;

    switch (effect.change)
    {
        case Change::noteStarts:
        case Change::noteEnds:
            return { &keys[(size_t) (channel * 2 + (number >> 6))], juce::uint64{ 1 } << (number & 63) };
        case Change::pedalDown:
        case Change::pedalUp:
            return { &pedals, juce::uint64{ 1 } << (channel * 4 + ((number - SoundingNotes::sustainId) & 3)) }; // 64, 66, 67
        case Change::allNotesEnd:
            return { &allNotes, juce::uint64{ 1 } << channel };
        case Change::allPedalsUp:
            return { &allPedals, juce::uint64{ 1 } << channel };
        case Change::none:
            break;
    }

    return { nullptr, 0 };
}

bool HeldQueue::Decided::keepsEnd (const SoundingNotes::Effect& effect) noexcept
{
    const auto [word, bit] = bitsOf (effect);

    if (word == nullptr)
        return false;

    const auto undecided = (*word & bit) == 0;
    *word |= bit;
    return undecided && isEnd (effect);
}

void HeldQueue::Decided::forget (const SoundingNotes::Effect& effect) noexcept
{
    if (const auto [word, bit] = bitsOf (effect); word != nullptr)
        *word &= ~bit;
}

bool HeldQueue::isEnd (const SoundingNotes::Effect& effect) noexcept
{
    return effect.change == Change::noteEnds || effect.change == Change::allNotesEnd || effect.change == Change::pedalUp || effect.change == Change::allPedalsUp;
}

} // namespace Quorvane
