/*
    Installer::FolderChooser: one request for a folder, as the welcome page makes it. It shows
    the native folder chooser at a folder given in Windows form (mapped into the Windows
    stand-in's sandbox) and hands the chosen folder back in Windows form; a cancelled request, a
    choice that is not an existing folder, or a folder outside the sandbox's drives gives an
    empty text, so nothing but a drive folder ever reaches the manifest.

    Tests replace the native dialog through FolderChooserTestHooks.h.

    Owned by the welcome page (the next request replaces it); message thread only. The answer
    arrives later on the message thread, and not at all once the chooser is deleted.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Installer
{

class FolderChooser
{
public:
    FolderChooser (const juce::String& title, const juce::String& initialWindowsPath);
    ~FolderChooser();

    /** Shows the chooser; onChosen receives the chosen folder in Windows form, or "". */
    void launch (std::function<void (const juce::String& chosenWindowsPath)> onChosen);

    /** The Windows form of a chosen host folder: "" unless it is an existing folder on one of
        the sandbox's drives. */
    static juce::String toChosenWindowsPath (const juce::File& chosen);

    const juce::String& getTitle() const noexcept { return title; }
    juce::File getInitialHostFolder() const { return initialHostFolder; }

private:
    juce::String title;
    juce::File initialHostFolder;
    std::unique_ptr<juce::FileChooser> nativeChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FolderChooser)
    JUCE_DECLARE_NON_COPYABLE (FolderChooser)
};

} // namespace Installer
