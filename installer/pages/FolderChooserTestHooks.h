#pragma once

// Test-only seam of Installer::FolderChooser: while a stand-in is installed, a request shows
// no native dialog; the stand-in is asked instead (with the title and the host folder the
// dialog would open at) and its answer, a host folder or juce::File() for a cancel, is handed
// back on the message thread as the dialog's would be. Never included by product code.

#include "installer/pages/FolderChooser.h"

namespace Installer::TestHooks
{

using FolderChooserStandIn = std::function<juce::File (const juce::String& title, const juce::File& initialHostFolder)>;

class ScopedFolderChooserStandIn
{
public:
    explicit ScopedFolderChooserStandIn (FolderChooserStandIn standIn);
    ~ScopedFolderChooserStandIn();

private:
    JUCE_DECLARE_NON_COPYABLE (ScopedFolderChooserStandIn)
};

} // namespace Installer::TestHooks
