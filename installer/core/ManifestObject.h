/*
    ManifestObject: one installable object of the installer manifest as a plain copyable record.
    ManifestProperties::getObjects fills a list of them; the welcome page, the worker and the
    installation routines read them. A value type: any thread may hold and copy one.
*/

#pragma once

#include <juce_core/juce_core.h>

struct ManifestObject
{
    juce::String objectName;
    juce::String objectPath;
    bool isMainApplication = false;
    bool isUninstaller = false;
    bool visible = false;
    bool allowUserPath = false;
    bool installationOptional = false;
    bool defaultSelection = false;
    juce::String defaultInstallPath;
    bool runPostInstall = false;
    bool createUninstallBatScript = false;

    bool operator== (const ManifestObject& other) const;
    bool operator!= (const ManifestObject& other) const { return !(*this == other); }
};
