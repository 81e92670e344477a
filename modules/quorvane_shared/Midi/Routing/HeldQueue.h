#pragma once

// What the router holds for one connector, in the order it came: what was routed to it by address
// while it was being built, and what came for it behind those. Each connector owns one
// (MidiConnector::heldByRouter), and the router alone reads and changes it, under its address lock,
// on whichever thread routes to the connector or releases what is held for it.
//
// Messages are dropped from it only in the ways it offers here, and none of them leaves a note
// sounding or a pedal down at the connector: a message that ends a note or lifts a pedal stays
// held wherever dropping it could leave its start without an end (see SoundingNotes for what
// starts and ends them).

#include "MidiRouter.h"
#include "SoundingNotes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <deque>
#include <memory>
#include <utility>

namespace Quorvane
{

class HeldQueue
{
public:
    using Message = MidiRouter::HeldMessage;

    bool isEmpty() const noexcept { return messages == nullptr || messages->empty(); }
    int size() const noexcept { return messages != nullptr ? (int) messages->size() : 0; }

    /** The thread that routed the front message; the queue must not be empty. */
    juce::Thread::ThreadID getFrontSender() const noexcept { return messages->front().sender; }

    /** Puts the message at the back. A message held within the caps starts a new count of what
        mustHoldBeyondCaps keeps. */
    void add (Message&& message);

    /** Takes the front message; an end held beyond the caps no longer counts there once taken. */
    Message takeFront();

    /** Puts messages taken from the front back there, in their order. */
    void giveBack (Message* first, int count);

    /** Whether a message routed to the connector while as many are held as the router's caps
        allow must be held all the same: one that ends a note or lifts a pedal, unless an end of the
        same held beyond the caps still waits here and no message was held within the caps since (a
        start dropped after it needs no further end). At most one for each note and pedal of each
        channel waits beyond the caps, so the queue stays bounded. */
    bool mustHoldBeyondCaps (const QuorvaneMessage& message);

    /** Drops everything; the number dropped. */
    int dropAll();

    /** Drops everything but the ends the connector still needs: for each note and pedal of each
        channel whose last message here ends it, that last end stays (and the last message that
        ends all notes or all pedals of a channel); those kept go on in their order. Whatever the
        connector received before, nothing is then left sounding that the dropped messages would
        have ended. The number dropped. */
    int dropAllButNeededEnds();

    /** When what is still held is dropped (dropAllButNeededEnds); 0 for never. Set by the build. */
    juce::int64 drainDeadlineTicks = 0;

private:
    /** The notes and pedals of each channel for which an end is already kept (or, scanning back
        from the latest message, for which a later message decides). */
    class Decided
    {
    public:
        /** True when the message's effect is an end not decided yet; decides its note or pedal
            either way. */
        bool keepsEnd (const SoundingNotes::Effect& effect) noexcept;
        /** Undecides the note or pedal an end decided. */
        void forget (const SoundingNotes::Effect& effect) noexcept;
        void clear() noexcept { *this = {}; }

    private:
        /** The bits of the effect's note or pedal, or of its channel for all of them. */
        std::pair<juce::uint64*, juce::uint64> bitsOf (const SoundingNotes::Effect& effect) noexcept;

        std::array<juce::uint64, 32> keys{}; // two words for each channel
        juce::uint64 pedals = 0;             // four bits for each channel
        juce::uint64 allNotes = 0, allPedals = 0;
    };

    static SoundingNotes::Effect effectOf (const QuorvaneMessage& message) noexcept;
    static bool isEnd (const SoundingNotes::Effect& effect) noexcept;

    // Made for the first message held: a connector that never has any costs no allocation, as
    // connectors are built and deleted while the router runs.
    std::unique_ptr<std::deque<Message>> messages;
    Decided endsBeyondCaps;
};

} // namespace Quorvane
