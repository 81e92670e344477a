#include "HubSystemTray.h"

namespace Quorvane
{

HubSystemTray::HubSystemTray (QuorvaneApp& appToUse)
    : app (appToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A hub started without a display still serves its clients; it just shows no icon.
    if (!isDisplayAvailable())
        return;

    const auto image = createIconImage();
    icon = std::make_unique<juce::SystemTrayIconComponent>();
    icon->setSize (image.getWidth(), image.getHeight());
    icon->setIconImage (image, image);
}

HubSystemTray::~HubSystemTray()
{
    JUCE_ASSERT_MESSAGE_THREAD
    icon.reset();
}

bool HubSystemTray::isDisplayAvailable()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

juce::Image HubSystemTray::createIconImage()
{
    constexpr int size = 22;
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    // Three port sockets in a rounded frame.
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size).reduced (1.5f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (bounds, 4.0f, 1.5f);

    for (int i = 0; i < 3; ++i)
        g.fillEllipse (4.5f + (float) i * 5.0f, 9.0f, 3.5f, 3.5f);

    return image;
}

} // namespace Quorvane
