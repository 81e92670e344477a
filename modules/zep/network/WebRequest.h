/*
    WebRequest: one HTTP request's input stream that another thread can cancel. The worker
    thread opens and reads it; any thread may cancel it, which ends a connect or a read in
    progress at once instead of after the connection's time-out.

    Owned by the worker object whose thread runs the request (HttpHelper, ImageDownloader).
    open() and the reads run on that thread; cancel() on any thread, guarded by a lock.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class WebRequest
{
public:
    struct Options
    {
        juce::URL url;
        juce::String extraHeaders;
        bool usePost = false;
    };

    /** How reading a whole body ended. */
    enum class BodyResult
    {
        complete,
        tooLarge,
        interrupted
    };

    /** The largest body read whole; a larger one is refused rather than kept in memory. */
    static constexpr size_t maxBodyBytes = 16 * 1024 * 1024;

    WebRequest() = default;
    ~WebRequest();

    /** Opens the request with JUCE's default time-out and redirect limit. False when no
        connection could be made or the request was cancelled. Worker thread. */
    bool open (const Options& options);

    /** The HTTP status of the opened request; 0 before. Worker thread. */
    int getStatusCode() const;

    /** Reads up to maxBytes bytes of the body; 0 at its end, after a failure or once
        cancelled. Worker thread. */
    int read (void* buffer, int maxBytes);

    /** Reads the whole body into body (emptied first, and emptied again unless complete).
        Worker thread. */
    BodyResult readWholeBody (juce::MemoryBlock& body);

    /** Ends the request: a connect or read in progress returns, and a later open() fails.
        Any thread. */
    void cancel();

private:
    bool isCancelled() const;

    juce::CriticalSection lock;
    std::unique_ptr<juce::WebInputStream> stream; // created and read on the worker thread
    bool cancelled = false;                       // guarded by lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebRequest)
};
