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

LegacyHubLinkOutcome createLegacyHubLink (const InstallerRoutineContext& worker)
{
    // A path without a drive (the shell gave no folder) maps to no file, and the link fails.
    const auto link = WindowsPlatform::toHostPath (getLegacyHubLinkPath());

    worker.logLine ("Creating link to Quorvane Hub for legacy applications...");

    if (!WindowsPlatform::toHostPath (getLegacyHubLinkTarget()).existsAsFile())
        return LegacyHubLinkOutcome::hubNotInstalled;

    // The link itself may be the one an earlier installation made; its folders may not be links.
    if (link == juce::File() || !link.getParentDirectory().isDirectory() || WindowsPlatform::checkDestination (link.getParentDirectory()).failed())
        return LegacyHubLinkOutcome::failed;

    // Recorded while its place is still seen empty, before an old copy is deleted.
    if (!worker.recordLinkIfPlaceIsEmpty (link))
        return LegacyHubLinkOutcome::failed;

    if (link.existsAsFile() && !link.isSymbolicLink())
        link.deleteFile();

    return WindowsPlatform::createSymbolicLink (link, getLegacyHubLinkTarget()) ? LegacyHubLinkOutcome::made
                                                                                : LegacyHubLinkOutcome::failed;
}
