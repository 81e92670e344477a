/*
    HttpHelper: performs one HTTP request on a thread of its own and delivers the answer on
    the message thread, either whole (as text or as bytes) or piece by piece as it arrives.

    Owned by whoever asked for the request, on the message thread. The owner sets the request
    and the callbacks, then calls startThread(). Every delivery holds a weak reference and does
    nothing once the helper is gone. Destroying the helper cancels a request in progress, so
    its thread ends promptly.

    Statuses 200 to 298 count as success. A whole response larger than
    WebRequest::maxBodyBytes ends the request with failure: the status is kept, no body is
    delivered. When no connection could be made the status is 408 and the text callback gets
    "Request timed out".
*/

#pragma once

#include "WebRequest.h"

#include <juce_events/juce_events.h>

#include <functional>

class HttpHelper : public juce::Thread
{
public:
    struct Request
    {
        juce::URL url;
        juce::String extraHeaders;
        bool usePost = false;
        bool streaming = false; // deliver the body piece by piece through onStreamChunk
    };

    /** (ok, the whole body as text, this helper) */
    using TextResponse = std::function<void (bool, juce::String, HttpHelper*)>;
    /** (ok, the whole body, this helper) */
    using DataResponse = std::function<void (bool, juce::MemoryBlock&, HttpHelper*)>;
    /** (piece text, isFirst, isLast, failed, this helper) */
    using StreamChunk = std::function<void (juce::String, bool, bool, bool, HttpHelper*)>;

    static constexpr int noConnectionStatus = 408;
    static constexpr int bytesPerPiece = 4096;
    static inline const juce::String noConnectionText{ "Request timed out" };

    explicit HttpHelper (Request requestToMake);
    ~HttpHelper() override;

    static bool isSuccess (int statusCode) noexcept { return statusCode >= 200 && statusCode <= 298; }

    /** The status of the last request (408 when no connection could be made). Read it on the
        message thread from a delivery. */
    int getStatusCode() const noexcept { return statusCode; }

    /** A piece of a streamed body as text, one character per byte. A zero byte becomes
        U+FFFD, so the text never ends early at one. */
    static juce::String bytesToText (const void* data, int numBytes);

    // Set on the message thread before startThread(); called on the message thread.
    TextResponse onTextResponse;
    DataResponse onDataResponse;
    StreamChunk onStreamChunk;

private:
    void run() override;
    void requestWhole();
    void requestStreamed();
    void postText (bool ok, const juce::String& text);
    void postData (bool ok);
    void postChunk (const juce::String& text, bool isFirst, bool isLast, bool failed);

    juce::MemoryBlock responseData;
    const Request request;
    int statusCode = 0;
    WebRequest webRequest;
    juce::WeakReference<HttpHelper> selfReference; // made on the message thread, copied by the worker

    JUCE_DECLARE_WEAK_REFERENCEABLE (HttpHelper)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpHelper)
};
