#include "installer/pages/InstallPage.h"

namespace Installer
{

InstallPage::InstallPage (const InstallerSession& sessionToUse)
    : Page (sessionToUse, AppProperties::install)
{
    addAndMakeVisible (logText);

    runtimeProperties.onLastLogMessage = [this] (const juce::String& line)
    { addLogLine (line); };

    addLogLine (runtimeProperties.getLastLogMessage());

    addChildComponent (overlay);

    if (session.companyName != logoCompany)
        overlay.setLogo (nullptr);
}

InstallPage::~InstallPage()
{
    runtimeProperties.onLastLogMessage = nullptr;
}

void InstallPage::addLogLine (const juce::String& line)
{
    // The worker passes every line through an empty value, so that a repeated line is still
    // a change; the empty step is not a line.
    if (line.isNotEmpty())
        logText.addLine (line);
}

juce::Rectangle<int> InstallPage::getLogArea (int width)
{
    return { 55, 280, width - 110, 329 };
}

juce::Rectangle<int> InstallPage::getSpinnerArea (int width)
{
    return { (int) ((float) width * 0.5f) - 45, 175, 91, 91 };
}

void InstallPage::resized()
{
    layOutHeader();
    logText.setBounds (getLogArea (getWidth()));
    overlay.setBounds (getSpinnerArea (getWidth()));
    overlay.show ({}, false);
}

} // namespace Installer
