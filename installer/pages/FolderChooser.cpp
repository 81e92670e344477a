#include "installer/pages/FolderChooser.h"
#include "installer/pages/FolderChooserTestHooks.h"

#include "WindowsPlatform.h"

namespace Installer
{
namespace
{
    TestHooks::FolderChooserStandIn& getStandIn()
    {
        static TestHooks::FolderChooserStandIn standIn;
        return standIn;
    }

    constexpr int folderChooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
} // namespace

namespace TestHooks
{
    ScopedFolderChooserStandIn::ScopedFolderChooserStandIn (FolderChooserStandIn standIn)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        getStandIn() = std::move (standIn);
    }

    ScopedFolderChooserStandIn::~ScopedFolderChooserStandIn()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        getStandIn() = nullptr;
    }
} // namespace TestHooks

FolderChooser::FolderChooser (const juce::String& titleToShow, const juce::String& initialWindowsPath)
    : title (titleToShow),
      initialHostFolder (WindowsPlatform::toHostPath (initialWindowsPath))
{
}

FolderChooser::~FolderChooser()
{
    // Clearing the master reference makes every weak reference held by a pending callback read
    // null, so no answer arrives after deletion.
    masterReference.clear();
}

juce::String FolderChooser::toChosenWindowsPath (const juce::File& chosen)
{
    if (chosen == juce::File() || !chosen.isDirectory())
        return {};

    return WindowsPlatform::toWindowsPath (chosen);
}

void FolderChooser::launch (std::function<void (const juce::String&)> onChosen)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto& standIn = getStandIn())
    {
        const auto chosen = standIn (title, initialHostFolder);
        // The answer is posted rather than handed over directly, so tests see the same
        // asynchronous order as with the dialog.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<FolderChooser> (this), chosen, onChosen]
                                         {
                                             if (weak != nullptr)
                                                 onChosen (toChosenWindowsPath (chosen)); });
        return;
    }

    // The chooser is kept as a member because an asynchronous FileChooser must outlive its dialog.
    // A new launch replaces and destroys the previous chooser.
    nativeChooser = std::make_unique<juce::FileChooser> (title, initialHostFolder, juce::String());
    nativeChooser->launchAsync (folderChooserFlags, [weak = juce::WeakReference<FolderChooser> (this), onChosen] (const juce::FileChooser& chooser)
                                {
                                    if (weak != nullptr)
                                        onChosen (toChosenWindowsPath (chooser.getResult())); });
}

} // namespace Installer
