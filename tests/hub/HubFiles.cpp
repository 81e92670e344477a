/*
 * Finds the hub's port and settings files under the user application data folder, reads the
 * published port from the port file's XML, and fakes a plug-in install with an empty VST3 bundle
 * folder.
 */
#include "HubFiles.h"

namespace quorvanetest
{
namespace
{
    juce::File getHubFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Quorvane/Quorvane Hub");
    }
} // namespace

juce::File getHubPortFile()
{
    return getHubFolder().getChildFile ("ipcserver");
}

juce::File getHubSettingsFile()
{
    return getHubFolder().getChildFile ("AppProperties.properties");
}

int readPublishedPort()
{
    return readPublishedPort (getHubPortFile());
}

int readPublishedPort (const juce::File& portFile)
{
    const auto xml = juce::parseXML (portFile);

    // A missing or malformed file gives 0.
    if (xml == nullptr)
        return 0;

    // A readable file without a CurrentPort attribute also gives 0.
    return xml->getIntAttribute ("CurrentPort", 0);
}

void installPlugin (const juce::String& bundleName)
{
    // createDirectory also makes any missing parent folders.
    juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile ("Library/Audio/Plug-Ins/VST3/" + bundleName + ".vst3")
        .createDirectory();
}

} // namespace quorvanetest
