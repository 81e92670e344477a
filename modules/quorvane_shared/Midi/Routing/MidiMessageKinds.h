#pragma once

// How the routing core classifies a message by its raw bytes. Channels are never told
// apart: a note is a note whatever its channel.

#include "QuorvaneMessage.h"

namespace Quorvane::MidiMessageKinds
{
constexpr int sustainController = 64;

inline bool isNote (const QuorvaneMessage& m) noexcept
{
    const auto status = m.getStatusByte();
    return status >= 0x80 && status <= 0x9f;
}

inline bool isNoteOff (const QuorvaneMessage& m) noexcept
{
    const auto status = m.getStatusByte();
    return (status >= 0x80 && status <= 0x8f) || (status >= 0x90 && status <= 0x9f && m.getDataByte (2) == 0);
}

inline bool isNoteOn (const QuorvaneMessage& m) noexcept
{
    const auto status = m.getStatusByte();
    return status >= 0x90 && status <= 0x9f && m.getDataByte (2) > 0;
}

inline bool isController (const QuorvaneMessage& m) noexcept
{
    const auto status = m.getStatusByte();
    return status >= 0xb0 && status <= 0xbf;
}

inline bool isSustainPedal (const QuorvaneMessage& m) noexcept
{
    return isController (m) && m.getDataByte (1) == sustainController;
}

inline bool isSustainDown (const QuorvaneMessage& m) noexcept
{
    return isSustainPedal (m) && m.getDataByte (2) >= 64;
}

inline bool isSustainUp (const QuorvaneMessage& m) noexcept
{
    return isSustainPedal (m) && m.getDataByte (2) < 64;
}

/** SysEx, and any message flagged for it, takes a connector's PartEx path. */
inline bool takesPartExPath (const QuorvaneMessage& m) noexcept
{
    return m.hasFlag (QuorvaneMessage::partExFlag) || m.getStatusByte() == 0xf0;
}

inline int getNoteNumber (const QuorvaneMessage& m) noexcept
{
    return m.getDataByte (1);
}
} // namespace Quorvane::MidiMessageKinds
