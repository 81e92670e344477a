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

    /** Stops both threads and leaves with a reset, so that the hub learns at once that the
        peer has gone, however much of what it sent is still unread. */
    void stop();

    /** Stops reading what the hub sends for this long from now, as a peer that a busy machine
        gives no processor for a while; the flood goes on meanwhile. */
    void pauseReadingFor (int milliseconds);

    /** Changes written so far (the socket's buffer takes many of them before the hub reads). */
    juce::int64 getNumSent() const noexcept { return numSent; }

    /** Whether it is still writing: false once a write failed (the hub closed the connection)
        or stop() was called. */
    bool isFlooding() const noexcept { return flooding; }

private:
    void flood();
    bool sendAll (const juce::MemoryBlock& frame);
    void drain();

    juce::StreamingSocket socket;
    std::atomic<bool> stopping{ false };
    std::atomic<juce::int64> numSent{ 0 };
    std::atomic<bool> flooding{ false };
    std::atomic<juce::uint32> readingPausedUntilMs{ 0 };
    std::thread writer, reader;
};

} // namespace quorvanetest
