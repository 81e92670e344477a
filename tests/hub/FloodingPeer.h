#pragma once

// A careless client app for the hub's tests and benchmarks: it connects over TCP and writes
// small "UsedPorts" changes as fast as the socket takes them, on a thread of its own, while
// a second thread reads and drops whatever the hub sends, so that the hub never drops it for
// not reading. Made and destroyed on one thread; stop() or the destructor ends both threads.

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace quorvanetest
{

class FloodingPeer
{
public:
    ~FloodingPeer();

    /** Connects to the hub on 127.0.0.1 and starts flooding; false when it cannot connect. */
    bool start (int port);

    void stop();

    /** Changes written so far. */
    juce::int64 getNumSent() const noexcept { return numSent; }

private:
    void flood();
    void drain();

    juce::StreamingSocket socket;
    std::atomic<bool> stopping{ false };
    std::atomic<juce::int64> numSent{ 0 };
    std::thread writer, reader;
};

} // namespace quorvanetest
