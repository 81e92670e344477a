#pragma once

// A fresh folder of this test's own, named by a new uuid so that tests running in parallel
// never share one. Deleted on destruction.

#include "TestSupport.h"

#include <juce_core/juce_core.h>

namespace ipctest
{

class UniqueTempFolder
{
public:
    UniqueTempFolder()
        : folder (quorvanetest::makeOwnTempFolder ("quorvane-ipc-test-"))
    {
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
