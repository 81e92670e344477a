#pragma once

// A fresh folder of this test's own, named by a new uuid so that tests running in parallel
// never share one, optionally also set as HOME while it lives (the user application data
// folder is $HOME/.config on Linux). Deleted, and HOME restored, on destruction.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace ipctest
{

class UniqueTempFolder
{
public:
    explicit UniqueTempFolder (bool setAsHome = false)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("quorvane-ipc-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();

        if (! setAsHome)
            return;

        if (auto* current = std::getenv ("HOME"))
            previousHome = current;

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        isHome = true;
    }

    ~UniqueTempFolder()
    {
        if (isHome)
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);

        folder.deleteRecursively();
    }

    juce::File getFolder() const { return folder; }

private:
    juce::File folder;
    juce::String previousHome;
    bool isHome = false;

    JUCE_DECLARE_NON_COPYABLE (UniqueTempFolder)
};

} // namespace ipctest
