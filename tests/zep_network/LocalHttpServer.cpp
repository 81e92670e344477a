#include "LocalHttpServer.h"

#include <csignal>

namespace nettest
{

LocalHttpServer::LocalHttpServer()
    : juce::Thread ("LocalHttpServer")
{
    // A client that stops reading closes its end; writing on must fail, not end the tests.
    std::signal (SIGPIPE, SIG_IGN);
    listener.createListener (0, "127.0.0.1");
    startThread();
}

// Order matters: the exit flag stops the serving loops, signalling stopped frees a serve stalled
// after its headers, and closing the listener ends the wait for a connection, so stopThread can
// join within five seconds.
LocalHttpServer::~LocalHttpServer()
{
    signalThreadShouldExit();
    stopped.signal();
    listener.close();
    stopThread (5000);
}

void LocalHttpServer::setResponse (const Response& newResponse)
{
    const juce::ScopedLock scopedLock (lock);
    response = newResponse;
}

juce::URL LocalHttpServer::getUrl (const juce::String& path) const
{
    return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path);
}

juce::String LocalHttpServer::getLastRequest() const
{
    const juce::ScopedLock scopedLock (lock);
    return lastRequest;
}

int LocalHttpServer::findRefusingPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.close();
    return port;
}

juce::MemoryBlock LocalHttpServer::textBody (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

void LocalHttpServer::run()
{
    while (!threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            return;

        serve (*connection);
    }
}

void LocalHttpServer::serve (juce::StreamingSocket& connection)
{
    juce::MemoryOutputStream head;
    char byte = 0;

    // Reads one byte at a time so nothing past the blank line ending the head is consumed. A
    // closed or failed read ends the loop with a partial head, and a request body is never read.
    while (!head.toString().endsWith ("\r\n\r\n") && connection.read (&byte, 1, true) == 1)
        head.writeByte (byte);

    // Copied under the lock so a setResponse made meanwhile cannot change the bytes being sent.
    Response toSend;
    {
        const juce::ScopedLock scopedLock (lock);
        lastRequest = head.toString();
        toSend = response;
    }
    ++numRequests;

    juce::String headers;
    headers << "HTTP/1.1 " << toSend.status << " Test\r\n";

    // Without Content-Length the client can only find the body's end when the connection closes,
    // which happens when run deletes it after serve returns.
    if (toSend.announceLength)
        headers << "Content-Length: " << static_cast<juce::int64> (toSend.body.getSize()) << "\r\n";

    headers << "Connection: close\r\n\r\n";
    connection.write (headers.toRawUTF8(), static_cast<int> (headers.getNumBytesAsUTF8()));

    if (toSend.stallAfterHeaders)
    {
        stopped.wait (-1);
        return;
    }

    // A 150000-byte body goes out as 65536, 65536 and 18928 bytes, with the exit flag checked
    // between pieces.
    constexpr size_t pieceSize = 65536;

    for (size_t offset = 0; offset < toSend.body.getSize() && !threadShouldExit(); offset += pieceSize)
    {
        const auto size = juce::jmin (pieceSize, toSend.body.getSize() - offset);

        if (connection.write (static_cast<const char*> (toSend.body.getData()) + offset, static_cast<int> (size)) < 0)
            return;
    }
}

} // namespace nettest
