/*
 * Fetches one URL on its own thread: a local file is loaded directly, anything else goes through
 * webRequest. A non-empty fetch is decoded into an image, which is posted to the message thread
 * behind a weak reference. The destructor cancels the request and waits for the thread before
 * clearing the reference.
 */
#include "ImageDownloader.h"

namespace
{
constexpr int imageStopTimeoutMs = 480000;
} // namespace

ImageDownloader::ImageDownloader (juce::URL imageUrl)
    : juce::Thread ("ImageDownloader"),
      url (std::move (imageUrl))
{
    selfReference = this;
}

ImageDownloader::~ImageDownloader()
{
    signalThreadShouldExit();
    webRequest.cancel();
    stopThread (imageStopTimeoutMs);
    masterReference.clear();
}

bool ImageDownloader::fetch (juce::MemoryBlock& data)
{
    if (url.isLocalFile())
    {
        const auto file = url.getLocalFile();
        // The file's size is checked before loading, so the web body cap holds for files as well.
        return file.getSize() <= static_cast<juce::int64> (WebRequest::maxBodyBytes) && file.loadFileAsData (data);
    }

    // Only a complete body counts; one that is too large or interrupted delivers nothing.
    return webRequest.open ({ url, {}, false }) && webRequest.readWholeBody (data) == WebRequest::BodyResult::complete;
}

void ImageDownloader::run()
{
    juce::MemoryBlock data;

    if (!fetch (data) || threadShouldExit())
        return;

    // Four bytes or fewer skip the decoders and give an invalid image.
    auto image = data.getSize() > 4 ? juce::ImageFileFormat::loadFrom (data.getData(), data.getSize())
                                    : juce::Image();

    juce::MessageManager::callAsync ([weak = selfReference, image]
                                     {
                                         auto* self = weak.get();

                                         if (self != nullptr && self->onImageLoaded != nullptr)
                                             self->onImageLoaded (image, self); });
}
