/*
 * Runs one HTTP request on the helper's own thread and hands the outcome to the message thread.
 * run() picks the whole-body or the streamed path from the request. Each path reads through
 * webRequest and ends by posting one or more deliveries with callAsync. Every delivery captures
 * selfReference and checks it on arrival. The destructor cancels the request, waits for the
 * thread, then clears the weak reference, so deliveries still queued find nothing and do nothing.
 */
#include "HttpHelper.h"

namespace
{
// The longest a destructor waits for the worker after cancelling its request. The cancel
// ends a connect or read at once; only a host-name look-up cannot be interrupted.
constexpr int stopTimeoutMs = 480000;
} // namespace

HttpHelper::HttpHelper (Request requestToMake)
    : juce::Thread ("HttpHelper"),
      request (std::move (requestToMake))
{
    // Made here on the owner's thread; the worker only copies it into the lambdas it posts.
    selfReference = this;
}

HttpHelper::~HttpHelper()
{
    // Order matters: the exit flag is set first so the worker's threadShouldExit checks stop it
    // once cancel() makes its connect or read return. The weak reference is cleared only after the
    // thread has ended.
    signalThreadShouldExit();
    webRequest.cancel();
    stopThread (stopTimeoutMs);
    masterReference.clear();
}

// Each byte becomes the code point of the same value, so a multi-byte sequence turns into several
// characters and a sequence split between two pieces can never break one. Example: bytes 0x41 0x00
// 0x42 give "A", U+FFFD, "B".
juce::String HttpHelper::bytesToText (const void* data, int numBytes)
{
    juce::Array<juce::juce_wchar> characters;
    characters.ensureStorageAllocated (numBytes + 1);

    for (int i = 0; i < numBytes; ++i)
    {
        const auto byte = static_cast<const juce::uint8*> (data)[i];
        characters.add (byte == 0 ? juce::juce_wchar (0xfffd) : juce::juce_wchar (byte));
    }

    // Terminator for the UTF-32 pointer; the room reserved above already counts it.
    characters.add (0);
    return juce::String (juce::CharPointer_UTF32 (characters.getRawDataPointer()));
}

void HttpHelper::run()
{
    if (request.streaming)
        requestStreamed();
    else
        requestWhole();
}

void HttpHelper::requestWhole()
{
    // Only the text callback hears of a failed connect, even when onDataResponse is set.
    if (!webRequest.open ({ request.url, request.extraHeaders, request.usePost }))
    {
        statusCode = noConnectionStatus;
        postText (false, noConnectionText);
        return;
    }

    statusCode = webRequest.getStatusCode();
    const auto result = webRequest.readWholeBody (responseData);

    // Cancelled: nothing is delivered, because the helper is being destroyed.
    if (result == WebRequest::BodyResult::interrupted || threadShouldExit())
        return;

    // A body that is too large makes ok false; readWholeBody has left responseData empty, while
    // statusCode keeps the server's status.
    const auto ok = result == WebRequest::BodyResult::complete && isSuccess (statusCode);

    // The data callback gets responseData itself, which the worker no longer touches once it has
    // posted.
    if (onDataResponse != nullptr)
        postData (ok);
    else
        postText (ok, juce::String::createStringFromData (responseData.getData(), static_cast<int> (responseData.getSize())));
}

void HttpHelper::requestStreamed()
{
    if (!webRequest.open ({ request.url, request.extraHeaders, request.usePost }))
    {
        statusCode = noConnectionStatus;
        postChunk (noConnectionText, false, false, true);
        return;
    }

    statusCode = webRequest.getStatusCode();
    // Each piece is at most bytesPerPiece bytes.
    char buffer[bytesPerPiece];

    // An error answer becomes a single chunk marked both last and failed.
    if (!isSuccess (statusCode))
    {
        // The failure carries the start of the server's answer; the status tells the rest.
        const auto numRead = webRequest.read (buffer, bytesPerPiece);

        if (!threadShouldExit())
            postChunk (bytesToText (buffer, numRead), false, true, true);

        return;
    }

    for (auto isFirst = true; !threadShouldExit(); isFirst = false)
    {
        const auto numRead = webRequest.read (buffer, bytesPerPiece);

        if (threadShouldExit())
            return;

        // End of body, a failed read or a cancel. A stream that delivered pieces is closed by one
        // empty last chunk; one that delivered nothing gets no chunk at all. Example: a 5000-byte
        // body could arrive as 4096 (first), 904, then the empty last chunk.
        if (numRead <= 0)
        {
            if (!isFirst)
                postChunk ({}, false, true, false);

            return;
        }

        postChunk (bytesToText (buffer, numRead), isFirst, false, false);
    }
}

void HttpHelper::postText (bool ok, const juce::String& text)
{
    juce::MessageManager::callAsync ([weak = selfReference, ok, text]
                                     {
                                         auto* self = weak.get();

                                         if (self != nullptr && self->onTextResponse != nullptr)
                                             self->onTextResponse (ok, text, self); });
}

void HttpHelper::postData (bool ok)
{
    juce::MessageManager::callAsync ([weak = selfReference, ok]
                                     {
                                         auto* self = weak.get();

                                         if (self != nullptr && self->onDataResponse != nullptr)
                                             self->onDataResponse (ok, self->responseData, self); });
}

void HttpHelper::postChunk (const juce::String& text, bool isFirst, bool isLast, bool failed)
{
    juce::MessageManager::callAsync ([weak = selfReference, text, isFirst, isLast, failed]
                                     {
                                         auto* self = weak.get();

                                         if (self != nullptr && self->onStreamChunk != nullptr)
                                             self->onStreamChunk (text, isFirst, isLast, failed, self); });
}
