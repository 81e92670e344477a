/*
    Installer::ResultPage: the last page. It reads the installation's error list once: without
    errors it shows "Done!" and the tick; with errors the error sign and one line per error
    (the newest 16 that fit). "Close" ends the installer.

    Owned by the page host UI; message thread only.
*/

#pragma once

#include "installer/pages/InstallButton.h"
#include "installer/pages/LogText.h"
#include "installer/pages/Page.h"

namespace Installer
{

class ResultPage : public Page
{
public:
    explicit ResultPage (const InstallerSession& session);

    bool hasSucceeded() const noexcept { return succeeded; }
    const LogText* getErrorList() const noexcept { return errorList.get(); }
    InstallButton& getCloseButton() noexcept { return closeButton; }

    struct Layout
    {
        juce::Rectangle<int> closeButton;
        juce::Rectangle<float> doneArea, resultIconArea;
        juce::Rectangle<int> errorList;
    };
    static Layout getLayout (int width);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Drawable> resultIcon;
    std::unique_ptr<LogText> errorList;
    InstallButton closeButton;
    bool succeeded = false;
    juce::Rectangle<float> doneArea, resultIconArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultPage)
};

} // namespace Installer
