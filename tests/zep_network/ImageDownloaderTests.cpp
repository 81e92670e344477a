#include "ImageDownloader.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using nettest::LocalHttpServer;

namespace
{
// Encodes a width-by-height orange image as PNG bytes, so a test can compare the decoded size,
// e.g. 3 by 4 in the local-file test.
juce::MemoryBlock pngOf (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

struct ImageDownloaderTest : public ::testing::Test
{
    void download (const juce::URL& url, bool deleteBeforeDelivery = false)
    {
        auto downloader = std::make_unique<ImageDownloader> (url);
        downloader->onImageLoaded = [this] (juce::Image image, ImageDownloader*)
        {
            ++numDeliveries;
            delivered = image;
        };

        downloader->startThread();
        ASSERT_TRUE (downloader->waitForThreadToExit (10000));

        // The thread has finished, so any delivery is already queued by now; deleting here checks
        // that such a queued delivery is dropped.
        if (deleteBeforeDelivery)
            downloader.reset();

        quorvanetest::runMessageLoopFor (50);
    }

    LocalHttpServer server;
    int numDeliveries = 0;
    juce::Image delivered;
};
} // namespace

TEST_F (ImageDownloaderTest, DeliversWhatTheAnswerDecodesTo)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock body;
        bool valid;
    };

    // Bodies that do not decode still give exactly one delivery, of an invalid image, which is why
    // the count and the validity are checked apart.
    const Case cases[] = {
        { "a PNG image", pngOf (7, 5), true },
        { "text", LocalHttpServer::textBody ("this is not an image"), false },
        { "four bytes", LocalHttpServer::textBody ("\x89PNG"), false },
    };

    for (const auto& c : cases)
    {
        numDeliveries = 0;
        delivered = {};
        server.setResponse ({ 200, c.body });
        download (server.getUrl ("/picture.png"));

        EXPECT_EQ (numDeliveries, 1) << c.name;
        EXPECT_EQ (delivered.isValid(), c.valid) << c.name;
    }

    // delivered still holds the last case's invalid image here, whose width is 0.
    EXPECT_EQ (delivered.getWidth(), 0);
}

TEST_F (ImageDownloaderTest, ReadsALocalFileDirectly)
{
    juce::TemporaryFile file (".png");
    const auto png = pngOf (3, 4);
    ASSERT_TRUE (file.getFile().replaceWithData (png.getData(), png.getSize()));

    download (juce::URL (file.getFile()));

    ASSERT_EQ (numDeliveries, 1);
    EXPECT_EQ (delivered.getBounds(), juce::Rectangle<int> (0, 0, 3, 4));
}

TEST_F (ImageDownloaderTest, AFailedFetchDeliversNothing)
{
    // A refused connection is a failed fetch, which, unlike an answer that does not decode,
    // delivers nothing at all.
    download (juce::URL ("http://127.0.0.1:" + juce::String (LocalHttpServer::findRefusingPort()) + "/x.png"));
    EXPECT_EQ (numDeliveries, 0);
}

TEST_F (ImageDownloaderTest, ADeliveryQueuedForADeletedDownloaderDoesNothing)
{
    server.setResponse ({ 200, pngOf (2, 2) });
    download (server.getUrl(), true);
    EXPECT_EQ (numDeliveries, 0);
}
