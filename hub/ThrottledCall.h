/*
    ThrottledCall: calls one function on the message thread after it has been triggered, merging
    every trigger that comes before the call. The call comes at the end of the current
    message-loop turn when the previous one is at least the given interval ago, otherwise once
    that interval has passed. A client that changes its ports as fast as it can therefore causes
    a bounded number of republications to every other client, however fast the hub reads.

    Message thread only.
*/

#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <limits>

class ThrottledCall : private juce::AsyncUpdater,
                      private juce::Timer
{
public:
    ThrottledCall (std::function<void()> functionToCall, int minimumIntervalMs);

    /** Cancels a pending call: the function is never called once this is gone. */
    ~ThrottledCall() override;

    void trigger();

    /** Drops a pending call; a later trigger calls again. */
    void cancel();

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void callOrWait();
    void call();

    std::function<void()> function;
    const double minimumIntervalMs;
    double lastCallMs = -std::numeric_limits<double>::infinity(); // the first call waits for nothing

    JUCE_DECLARE_NON_COPYABLE (ThrottledCall)
};
