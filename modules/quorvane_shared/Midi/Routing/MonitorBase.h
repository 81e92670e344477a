#pragma once

// Interface of the note monitors a connector applies in its input and output chains: they
// take messages into a state (sounding notes, sustain pedal) and say whether it changed.
// Owned by its connector; applied on whichever thread runs the chain.

#include "QuorvaneMessage.h"

#include <bitset>

namespace Quorvane
{

class MonitorBase
{
public:
    using NoteSet = std::bitset<128>;

    virtual ~MonitorBase() = default;

    /** Takes the message into the state; true when the state changed. */
    virtual bool apply (QuorvaneMessage& message) = 0;
    virtual void clear() = 0;

    virtual NoteSet getActiveNotes() const { return {}; }
    virtual NoteSet getActiveCc() const { return {}; }
    virtual QuorvaneMessage getLastNoteOn (int) const { return {}; }
    virtual void enableNoteCounting (bool) {}
    virtual bool isNoteCountingEnabled() const { return false; }
    virtual int getNoteOnCounter() { return 0; }
};

} // namespace Quorvane
