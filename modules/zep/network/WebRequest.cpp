/*
 * Owns one WebInputStream that the worker opens and reads and that any thread may cancel. The lock
 * guards only the cancelled flag and the swapping-in of the stream, so cancel() always reaches the
 * stream in use while connects and reads run unlocked. open() also reports failure when a cancel
 * lands just as the connect succeeds.
 */
#include "WebRequest.h"

WebRequest::~WebRequest() = default;

bool WebRequest::open (const Options& options)
{
    auto newStream = std::make_unique<juce::WebInputStream> (options.url, options.usePost);
    newStream->withExtraHeaders (options.extraHeaders);

    {
        const juce::ScopedLock scopedLock (lock);

        // A cancel that came first wins: the stream is never installed, so cancel() can't miss it.
        if (cancelled)
            return false;

        stream = std::move (newStream);
    }

    // Connecting runs outside the lock, so that cancel() can interrupt it.
    return stream->connect (nullptr) && !isCancelled();
}

int WebRequest::getStatusCode() const
{
    return stream != nullptr ? stream->getStatusCode() : 0;
}

int WebRequest::read (void* buffer, int maxBytes)
{
    if (stream == nullptr || isCancelled())
        return 0;

    // A negative read result from the stream is reported as 0, like the end of the body.
    return juce::jmax (0, stream->read (buffer, maxBytes));
}

WebRequest::BodyResult WebRequest::readWholeBody (juce::MemoryBlock& body)
{
    body.reset();

    // A declared length over the cap is refused before anything is read. When no length is
    // declared the loop's running check applies instead, e.g. a 16777217-byte body fails once the
    // total would pass 16777216.
    if (stream != nullptr && stream->getTotalLength() > static_cast<juce::int64> (maxBodyBytes))
        return BodyResult::tooLarge;

    juce::MemoryOutputStream collected;
    juce::HeapBlock<char> buffer (65536);

    for (;;)
    {
        const auto numRead = read (buffer.get(), 65536);

        if (numRead <= 0)
            break;

        // Checked before writing, so the collected data never grows past maxBodyBytes.
        if (collected.getDataSize() + static_cast<size_t> (numRead) > maxBodyBytes)
            return BodyResult::tooLarge;

        collected.write (buffer.get(), static_cast<size_t> (numRead));
    }

    // A read loop ended by cancel() looks like the end of the body; this tells the two apart, and
    // body stays empty.
    if (isCancelled())
        return BodyResult::interrupted;

    body = collected.getMemoryBlock();
    return BodyResult::complete;
}

void WebRequest::cancel()
{
    const juce::ScopedLock scopedLock (lock);
    // The flag is set even with no stream yet, so a later open() gives up.
    cancelled = true;

    if (stream != nullptr)
        stream->cancel();
}

bool WebRequest::isCancelled() const
{
    const juce::ScopedLock scopedLock (lock);
    return cancelled;
}
