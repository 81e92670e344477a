/*
    ImageDownloader: fetches one URL (a local file is read directly) on a thread of its own,
    decodes it as an image and delivers the image on the message thread. An answer that no
    image format recognises is delivered as an invalid image; a failed fetch, or a body larger
    than WebRequest::maxBodyBytes, delivers nothing.

    Owned by whoever wants the image, on the message thread; the owner sets onImageLoaded and
    calls startThread(). The delivery holds a weak reference and does nothing once the
    downloader is gone; destroying it cancels a download in progress.
*/

#pragma once

#include "WebRequest.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

class ImageDownloader : public juce::Thread
{
public:
    explicit ImageDownloader (juce::URL imageUrl);
    ~ImageDownloader() override;

    /** (the image, invalid when the data is no image; this downloader). Message thread. */
    std::function<void (juce::Image, ImageDownloader*)> onImageLoaded;

private:
    void run() override;
    bool fetch (juce::MemoryBlock& data);

    const juce::URL url;
    WebRequest webRequest;
    juce::WeakReference<ImageDownloader> selfReference; // made on the message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (ImageDownloader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageDownloader)
};
