#pragma once

// A fresh folder of this test's own, named by a new uuid so that tests running in parallel
// never share one. Deleted on destruction.

#include <juce_core/juce_core.h>

namespace ipctest
{

class UniqueTempFolder
{
public:
    UniqueTempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("quorvane-ipc-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~UniqueTempFolder()
    {
        folder.deleteRecursively();
    }

    juce::File getFolder() const { return folder; }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (UniqueTempFolder)
};

} // namespace ipctest
