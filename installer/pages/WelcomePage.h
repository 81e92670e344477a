/*
    Installer::WelcomePage: the first page. It lists the carried manifest's visible objects as
    check-box rows (optional ones can be unticked; objects that allow it get a folder button),
    shows each row's install folder, offers the OpenGL option when the manifest asks for it,
    shows the licence sentence that exports and opens the licence, and holds "I agree" and
    INSTALL. INSTALL copies the manifest with the user's choices into the persisted tree and
    names the install page as the next one.

    Owned by the page host UI; message thread only.
*/

#pragma once

#include "installer/core/ManifestObject.h"
#include "installer/pages/CheckmarkWithText.h"
#include "installer/pages/ClickableLicenseDisclaimer.h"
#include "installer/pages/FolderChooser.h"
#include "installer/pages/InstallButton.h"
#include "installer/pages/Page.h"
#include "installer/pages/SelectPathButton.h"

namespace Installer
{

class WelcomePage : public Page
{
public:
    explicit WelcomePage (const InstallerSession& session);
    ~WelcomePage() override;

    /** Writes "1" (enabled) or "0" into the OpenGL flag file, creating its folder when needed.
        Failures are silent. */
    static void writeOpenGLFlagFile (const juce::File& flagFile, bool enabled);

    /** Where the installed application keeps its OpenGL flag: the user's roaming application
        data / company / application / "gl", as a host file of the Windows stand-in. */
    static juce::File getOpenGLFlagFile (const juce::String& companyName, const juce::String& appName);

    static constexpr juce::uint32 pathTextColour = 0xDDB4B5B5;

    // Read access for the window and its tests.
    int getNumObjectRows() const noexcept { return objectCheckboxes.size(); }
    CheckmarkWithText* getObjectCheckbox (int index) const noexcept { return objectCheckboxes[index]; }
    SelectPathButton* getPathButton (int index) const noexcept { return pathButtons[index]; }
    const juce::StringArray& getInstallPaths() const noexcept { return installPaths; }
    CheckmarkWithText& getAgreeButton() noexcept { return agreeButton; }
    CheckmarkWithText* getOpenGLButton() const noexcept { return openGLButton.get(); }
    InstallButton& getInstallButton() noexcept { return installButton; }
    ClickableLicenseDisclaimer* getDisclaimer() const noexcept { return disclaimer.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void createObjectRows();
    void createOpenGLOption();
    void requestFolder (int row, const ManifestObject& object);
    void applyChoicesToManifest();
    void exportAndOpenEula();
    void install();

    juce::OwnedArray<CheckmarkWithText> objectCheckboxes;
    juce::OwnedArray<SelectPathButton> pathButtons;
    std::unique_ptr<ClickableLicenseDisclaimer> disclaimer;
    CheckmarkWithText agreeButton{ "I agree" };
    std::unique_ptr<CheckmarkWithText> openGLButton;
    InstallButton installButton;
    juce::Array<ManifestObject> visibleObjects;
    juce::StringArray installPaths;
    std::unique_ptr<FolderChooser> fileChooser;
    juce::Rectangle<float> welcomeTextArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WelcomePage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomePage)
};

} // namespace Installer
