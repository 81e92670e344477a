#include "installer/routines/LegacyHubLink.h"

#include "WindowsPlatform.h"

juce::String getLegacyHubLinkPath()
{
    const auto commonAppData = WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::commonAppData);
    return commonAppData.replaceCharacter ('\\', '/') + "/Quorvane/Quorvane Hub/Quorvane Hub.exe";
}

juce::String getLegacyHubLinkTarget()
{
    return "C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe";
}

bool createLegacyHubLink (const std::function<void (const juce::String&)>& logFunction)
{
    // A path without a drive (the shell gave no folder) maps to no file, and the link fails.
    const auto link = WindowsPlatform::toHostPath (getLegacyHubLinkPath());

    if (logFunction)
        logFunction ("Creating link to Quorvane Hub for legacy applications...");

    // The link itself may be the one an earlier installation made; its folders may not be links.
    if (link == juce::File() || WindowsPlatform::checkDestination (link.getParentDirectory()).failed())
        return false;

    if (link.existsAsFile() && !link.isSymbolicLink())
        link.deleteFile();

    return WindowsPlatform::createSymbolicLink (link, getLegacyHubLinkTarget());
}
