/*
    The link at the hub's old location: a file symbolic link "Quorvane Hub.exe" in the folder
    "Quorvane/Quorvane Hub" of the common application-data folder, pointing to the fixed new
    place below "C:\Program Files", for applications that still start the hub from the old one.
    An old copy of the hub there is deleted first; an old link is replaced. No link is made to
    a hub that is not installed there: it would start nothing.

    A link made where nothing was is recorded as made by the installation before it is made
    (InstallerRoutineContext), so that the uninstall script deletes it; an old link or copy is
    not the installation's, and the script leaves what takes its place.

    A free function without state; the installation worker calls it on its thread.
*/

#pragma once

#include "installer/routines/InstallerRoutineContext.h"

/** The link's Windows path, below the common application-data folder the shell reports. */
juce::String getLegacyHubLinkPath();

/** The link's fixed target, "C:\Program Files\Quorvane\Quorvane Hub\Quorvane Hub.exe". */
juce::String getLegacyHubLinkTarget();

enum class LegacyHubLinkOutcome
{
    made,
    hubNotInstalled, // the target is no file: nothing was touched
    failed           // the folder is missing or refused, the record or the link could not be written
};

/** Logs "Creating link to Quorvane Hub for legacy applications..." and makes the link. The
    link's folder is not created here. */
LegacyHubLinkOutcome createLegacyHubLink (const InstallerRoutineContext& worker);
