/*
    Installer::InstallPage: the page shown while the installation runs. Below the header it
    turns the spinner (without dimming or text) and lists every line the worker reports through
    the runtime tree's LastLogMessage.

    Owned by the page host UI; message thread only.
*/

#pragma once

#include "installer/pages/LogText.h"
#include "installer/pages/Page.h"

#include "WaitingOverlay.h"

namespace Installer
{

class InstallPage : public Page
{
public:
    explicit InstallPage (const InstallerSession& session);
    ~InstallPage() override;

    /** The company whose mark the spinner shows; any other company's installer shows none. */
    static constexpr const char* logoCompany = "Zep Sonic";

    static juce::Rectangle<int> getLogArea (int width);
    static juce::Rectangle<int> getSpinnerArea (int width);

    const LogText& getLogText() const noexcept { return logText; }
    const Zepsonic::WaitingOverlay& getSpinner() const noexcept { return overlay; }

    void resized() override;

private:
    void addLogLine (const juce::String& line);

    LogText logText;
    Zepsonic::WaitingOverlay overlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallPage)
};

} // namespace Installer
