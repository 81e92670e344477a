#pragma once

// A small HTTP server of the tests' own on 127.0.0.1: it answers every request with the
// response it was given, one connection at a time, and records the last request's head.

#include <juce_core/juce_core.h>

#include <atomic>

namespace nettest
{

class LocalHttpServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::MemoryBlock body;
        bool announceLength = true;     // send Content-Length; else the body ends at close
        bool stallAfterHeaders = false; // send the head, then nothing until the server stops
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    void setResponse (const Response& newResponse);
    juce::URL getUrl (const juce::String& path = "/") const;

    /** The head of the last request received (request line and header lines). */
    juce::String getLastRequest() const;
    int getNumRequests() const noexcept { return numRequests.load(); }

    /** A port on 127.0.0.1 on which nothing listens. */
    static int findRefusingPort();

    static juce::MemoryBlock textBody (const juce::String& text);

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);

    juce::StreamingSocket listener;
    mutable juce::CriticalSection lock;
    Response response;
    juce::String lastRequest;
    std::atomic<int> numRequests{ 0 };
    juce::WaitableEvent stopped{ true };
};

} // namespace nettest
