/*
    JuceEventDrain: lets JUCE read the X events that already wait in its connection's queue.
    JUCE reads its connection only when the connection's socket has data. A request that waits
    for a reply on that connection (JUCE's pointer queries and paint checks make them) reads the
    events that came before the reply into Xlib's queue, and then nothing makes the socket
    readable until the next event arrives: a click on one of the program's JUCE windows would
    wait for the pointer's next move. While a drain lives, the queue is looked at every few
    milliseconds and JUCE reads what waits there. Each look wakes the program, so a drain lives
    only while a window of the program's is up: the global mouse monitors own it while any is
    installed. Not part of the layer's interface.

    Message thread only.
*/

#pragma once

#include <juce_events/juce_events.h>

namespace StatusBar::Internal
{

class JuceEventDrain : private juce::Timer
{
public:
    JuceEventDrain();
    ~JuceEventDrain() override;

    /** Waits, as JUCE's own requests do, for a reply on JUCE's connection, reading the events
        that came before it into the queue; for tests. */
    static void readEventsAlongWithAReply();

    /** Whether a drain looks at the queue now; for tests. */
    static bool isAnyDraining();

    static constexpr int intervalMs = 10;

private:
    void timerCallback() override;

    static inline int numDraining = 0;

    JuceEventDrain (const JuceEventDrain&) = delete;
    JuceEventDrain& operator= (const JuceEventDrain&) = delete;
};

} // namespace StatusBar::Internal
