/*
 * Tests HttpHelper against a LocalHttpServer on the loopback interface: how a status becomes
 * success or failure, text or data delivery, POST and extra headers, a refused connection,
 * streamed pieces, the body-size bound, cancelling on destruction, and deliveries left for a
 * deleted helper. The fixture's helpers record every callback into outcome. Callbacks are
 * delivered through the message loop, so each run starts the request's thread and pumps the loop
 * until it ends.
 */
#include "HttpHelper.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using nettest::LocalHttpServer;

namespace
{
// The arguments of one onStreamChunk call.
struct Piece
{
    juce::String text;
    bool isFirst;
    bool isLast;
    bool failed;
};

// What the callbacks saw; tests reset it with outcome = {} between cases.
struct Outcome
{
    int numTextCalls = 0;
    int numDataCalls = 0;
    bool ok = false;
    juce::String text;
    juce::MemoryBlock data;
    std::vector<Piece> pieces;
};

struct HttpHelperTest : public ::testing::Test
{
    /** A helper for the server's address whose callbacks record into outcome. */
    std::unique_ptr<HttpHelper> makeHelper (HttpHelper::Request request, bool wantsData = false)
    {
        auto helper = std::make_unique<HttpHelper> (std::move (request));
        helper->onTextResponse = [this] (bool ok, juce::String text, HttpHelper*)
        {
            ++outcome.numTextCalls;
            outcome.ok = ok;
            outcome.text = text;
        };

        // The data callback is set only on request, so a test can tell which of the two callbacks
        // a response reaches.
        if (wantsData)
            helper->onDataResponse = [this] (bool ok, juce::MemoryBlock& data, HttpHelper*)
            {
                ++outcome.numDataCalls;
                outcome.ok = ok;
                outcome.data = data;
            };

        helper->onStreamChunk = [this] (juce::String text, bool isFirst, bool isLast, bool failed, HttpHelper*)
        { outcome.pieces.push_back ({ text, isFirst, isLast, failed }); };

        return helper;
    }

    /** Runs the request and pumps the message loop until its thread has ended and every
        delivery it posted has run. */
    void run (HttpHelper& helper)
    {
        helper.startThread();
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return !helper.isThreadRunning(); },
                                                        20000));
        // The thread may post its deliveries just before it ends, so the loop runs a little
        // longer.
        quorvanetest::runMessageLoopFor (50);
    }

    HttpHelper::Request requestFor (const juce::String& path = "/", bool streaming = false) const
    {
        // The request's members are URL, extra headers, a POST flag and a streaming flag.
        return { server.getUrl (path), {}, false, streaming };
    }

    LocalHttpServer server;
    Outcome outcome;
};

juce::MemoryBlock bytesCounting (size_t size)
{
    juce::MemoryBlock block (size);

    // Bytes run 1 to 250 and repeat, never 0, so a zero appears only where a test writes one.
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<char> ((i % 250) + 1);

    return block;
}
} // namespace

TEST_F (HttpHelperTest, WholeResponseTellsSuccessByStatus)
{
    struct Case
    {
        int status;
        bool ok;
    };

    // In this table 200 through 298 count as success and 299 does not.
    const Case cases[] = { { 200, true }, { 204, true }, { 298, true }, { 299, false }, { 404, false }, { 500, false } };

    for (const auto& c : cases)
    {
        outcome = {};
        server.setResponse ({ c.status, LocalHttpServer::textBody ("body of " + juce::String (c.status)) });
        auto helper = makeHelper (requestFor());
        run (*helper);

        EXPECT_EQ (outcome.numTextCalls, 1) << c.status;
        EXPECT_EQ (outcome.ok, c.ok) << c.status;
        EXPECT_EQ (outcome.text, "body of " + juce::String (c.status)) << c.status;
        // The status code is kept whether or not the request succeeded.
        EXPECT_EQ (helper->getStatusCode(), c.status);
    }
}

TEST_F (HttpHelperTest, DataResponseHoldsExactlyTheBodyBytes)
{
    // All 256 byte values, zero included, must come back unchanged.
    juce::MemoryBlock body (256);

    for (int i = 0; i < 256; ++i)
        body[static_cast<size_t> (i)] = static_cast<char> (i);

    server.setResponse ({ 200, body });
    auto helper = makeHelper (requestFor(), true);
    run (*helper);

    EXPECT_EQ (outcome.numDataCalls, 1);
    EXPECT_EQ (outcome.numTextCalls, 0);
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.data, body);
}

TEST_F (HttpHelperTest, RequestCarriesPostAndExtraHeaders)
{
    server.setResponse ({ 200, LocalHttpServer::textBody ("ok") });
    auto helper = makeHelper ({ server.getUrl ("/submit"), "X-Quorvane-Test: yes", true, false });
    run (*helper);

    const auto request = server.getLastRequest();
    EXPECT_TRUE (request.startsWith ("POST /submit ")) << request;
    EXPECT_TRUE (request.contains ("X-Quorvane-Test: yes")) << request;
    EXPECT_TRUE (outcome.ok);
}

TEST_F (HttpHelperTest, ARefusedConnectionReportsATimeOut)
{
    // A port with nothing listening, so the connection is refused.
    const juce::URL refusing ("http://127.0.0.1:" + juce::String (LocalHttpServer::findRefusingPort()) + "/");

    auto whole = makeHelper ({ refusing, {}, false, false }, true);
    run (*whole);
    EXPECT_EQ (whole->getStatusCode(), 408);
    // The failure goes to the text callback with status 408 and the message "Request timed out".
    EXPECT_EQ (outcome.numTextCalls, 1) << "only the text callback is told, even with a data callback";
    EXPECT_EQ (outcome.numDataCalls, 0);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, "Request timed out");

    auto streamed = makeHelper ({ refusing, {}, false, true });
    run (*streamed);
    ASSERT_EQ (outcome.pieces.size(), 1u);
    EXPECT_EQ (outcome.pieces[0].text, "Request timed out");
    // A refused stream gives a single failed piece marked neither first nor last.
    EXPECT_FALSE (outcome.pieces[0].isFirst);
    EXPECT_FALSE (outcome.pieces[0].isLast);
    EXPECT_TRUE (outcome.pieces[0].failed);
}

TEST_F (HttpHelperTest, StreamedBodyArrivesInPiecesThatAZeroByteDoesNotCut)
{
    // 10000 bytes arrive in pieces of 4096, 4096 and 10000 - 8192 = 1808, then an empty piece
    // marked last.
    auto body = bytesCounting (10000);
    body[100] = 0;
    server.setResponse ({ 200, body });

    auto helper = makeHelper (requestFor ("/", true));
    run (*helper);

    ASSERT_EQ (outcome.pieces.size(), 4u);
    const int expectedLengths[] = { 4096, 4096, 1808, 0 };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (outcome.pieces[i].text.length(), expectedLengths[i]) << "piece " << i;
        EXPECT_EQ (outcome.pieces[i].isFirst, i == 0) << "piece " << i;
        EXPECT_EQ (outcome.pieces[i].isLast, i == 3) << "piece " << i;
        EXPECT_FALSE (outcome.pieces[i].failed) << "piece " << i;
    }

    const auto& first = outcome.pieces[0].text;
    // The zero byte becomes U+FFFD rather than ending the text, and the bytes after it still
    // arrive.
    EXPECT_EQ (first[100], static_cast<juce::juce_wchar> (0xfffd));
    EXPECT_EQ (first[101], static_cast<juce::juce_wchar> (static_cast<juce::uint8> (body[101])));
    EXPECT_EQ (outcome.pieces[2].text.getLastCharacter(), static_cast<juce::juce_wchar> (static_cast<juce::uint8> (body[9999])));
}

TEST_F (HttpHelperTest, StreamedEmptyBodyProducesNoCallback)
{
    server.setResponse ({ 200, {} });
    auto helper = makeHelper (requestFor ("/", true));
    run (*helper);

    EXPECT_TRUE (outcome.pieces.empty());
    // No piece at all, not even an empty last one, though the request was made.
    EXPECT_EQ (server.getNumRequests(), 1);
}

TEST_F (HttpHelperTest, StreamedFailureStatusIsReportedAsFailed)
{
    server.setResponse ({ 404, LocalHttpServer::textBody ("no such stream") });
    auto helper = makeHelper (requestFor ("/", true));
    run (*helper);

    ASSERT_EQ (outcome.pieces.size(), 1u);
    EXPECT_TRUE (outcome.pieces[0].failed);
    // A failing status gives one piece, both failed and last, that carries the body.
    EXPECT_TRUE (outcome.pieces[0].isLast);
    EXPECT_EQ (outcome.pieces[0].text, "no such stream");
    EXPECT_EQ (helper->getStatusCode(), 404);
}

TEST_F (HttpHelperTest, AResponseOverTheBoundFailsWithItsStatusAndNoBody)
{
    struct Case
    {
        const char* name;
        bool announceLength;
        bool wantsData;
    };

    const Case cases[] = {
        { "announced length, as text", true, false },
        { "announced length, as data", true, true },
        { "length found while reading, as text", false, false },
        { "length found while reading, as data", false, true },
    };

    // One byte over the bound; each case sends it with or without its length announced.
    LocalHttpServer::Response tooLarge{ 200, bytesCounting (WebRequest::maxBodyBytes + 1) };

    for (const auto& c : cases)
    {
        outcome = {};
        tooLarge.announceLength = c.announceLength;
        server.setResponse (tooLarge);
        auto helper = makeHelper (requestFor(), c.wantsData);
        run (*helper);

        EXPECT_EQ (outcome.numTextCalls + outcome.numDataCalls, 1) << c.name;
        EXPECT_FALSE (outcome.ok) << c.name;
        EXPECT_TRUE (outcome.text.isEmpty()) << c.name;
        EXPECT_EQ (outcome.data.getSize(), 0u) << c.name;
        // Exactly one callback, not ok, with no text or data, while the status code stays 200.
        EXPECT_EQ (helper->getStatusCode(), 200) << c.name;
    }
}

TEST_F (HttpHelperTest, ABodyAtTheBoundIsDeliveredWhole)
{
    const auto body = bytesCounting (WebRequest::maxBodyBytes);
    server.setResponse ({ 200, body, false });
    auto helper = makeHelper (requestFor(), true);
    run (*helper);

    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.data.getSize(), body.getSize());
}

TEST_F (HttpHelperTest, DestructionCancelsARequestThatWaitsForTheServer)
{
    struct Case
    {
        const char* name;
        bool streaming;
    };

    for (const auto& c : { Case{ "whole", false }, Case{ "streamed", true } })
    {
        // A new server per case keeps the connection open after the headers without sending the
        // body.
        LocalHttpServer stalling;
        LocalHttpServer::Response stalled{ 200, bytesCounting (1000) };
        stalled.stallAfterHeaders = true;
        stalling.setResponse (stalled);

        auto helper = makeHelper ({ stalling.getUrl(), {}, false, c.streaming });
        helper->startThread();
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return stalling.getNumRequests() == 1; }))
            << c.name;
        // A short pause after the server has seen the request, before destruction.
        juce::Thread::sleep (50);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        helper.reset();
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

        // Destruction must return within 2 s, and no callback follows.
        EXPECT_LT (tookMs, 2000.0) << c.name;
        quorvanetest::runMessageLoopFor (50);
        EXPECT_TRUE (outcome.pieces.empty()) << c.name;
        EXPECT_EQ (outcome.numTextCalls, 0) << c.name;
    }
}

TEST_F (HttpHelperTest, ADeliveryQueuedForADeletedHelperDoesNothing)
{
    server.setResponse ({ 200, LocalHttpServer::textBody ("late") });
    auto helper = makeHelper (requestFor());
    helper->startThread();

    // The thread ends after posting; the message loop has not run the delivery yet.
    ASSERT_TRUE (helper->waitForThreadToExit (10000));
    helper.reset();
    quorvanetest::runMessageLoopFor (100);

    EXPECT_EQ (outcome.numTextCalls, 0);
}
