#pragma once

// Interface of an object that owns a MIDI router and hands it out (the application).

namespace Quorvane
{

class MidiRouter;

class MidiRouterOwner
{
public:
    virtual ~MidiRouterOwner() = default;
    virtual MidiRouter& getMidiRouter() = 0;
};

} // namespace Quorvane
