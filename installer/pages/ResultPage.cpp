/*
 * Decides success once, in the constructor, from the runtime tree's installation errors: an empty
 * list picks the check drawing, otherwise the error drawing plus an error list filled with every
 * error. Later changes of that list are not shown. The close button calls the session's quit
 * function; resized places everything from getLayout, and paint adds "Done!" and the icon.
 */
#include "installer/pages/ResultPage.h"

#include "installer/pages/InstallerAssets.h"
#include "installer/pages/InstallerFonts.h"

namespace Installer
{

ResultPage::ResultPage (const InstallerSession& sessionToUse)
    : Page (sessionToUse, AppProperties::result)
{
    const auto errors = runtimeProperties.getInstallationErrors();
    succeeded = errors.isEmpty();

    if (succeeded)
    {
        resultIcon = InstallerAssets::getDrawable (InstallerAssets::checkIcon);
    }
    else
    {
        resultIcon = InstallerAssets::getDrawable (InstallerAssets::errorIcon);
        errorList = std::make_unique<LogText>();
        addAndMakeVisible (*errorList);

        for (const auto& error : errors)
            errorList->addLine (error);
    }

    addAndMakeVisible (closeButton);
    closeButton.setText ("Close");
    closeButton.deleteIcon();
    // The lambda keeps its own copy of the quit function, and a session without one makes the
    // button do nothing.
    closeButton.onClick = [quit = session.requestQuit]
    {
        if (quit != nullptr)
            quit();
    };
}

ResultPage::Layout ResultPage::getLayout (int width)
{
    const auto w = (float) width;
    Layout layout;
    // A page 900 wide puts the 246-wide button at x 327; the error list's 329 pixels hold 16 log
    // rows.
    layout.closeButton = { width / 2 - 123, 555, 246, 51 };
    layout.doneArea = juce::Rectangle<float> (w - 110.0f, 21.0f).withCentre ({ w / 2.0f, 175.0f });
    layout.resultIconArea = juce::Rectangle<float> (95.0f, 95.0f).withCentre ({ w / 2.0f, 250.0f });
    layout.errorList = { 55, 280, width - 110, 329 };
    return layout;
}

void ResultPage::resized()
{
    layOutHeader();

    const auto layout = getLayout (getWidth());
    closeButton.setBounds (layout.closeButton);
    doneArea = layout.doneArea;
    resultIconArea = layout.resultIconArea;

    if (errorList != nullptr)
        errorList->setBounds (layout.errorList);
}

void ResultPage::paint (juce::Graphics& g)
{
    Page::paint (g);

    if (succeeded)
    {
        g.setFont (InstallerFonts::installerBoldFont().withHeight (doneArea.getHeight()));
        g.setColour (juce::Colour (textColour));
        g.drawText ("Done!", doneArea, juce::Justification::centred, true);
    }

    // Before the first resized the area is empty, so nothing is drawn.
    if (resultIcon != nullptr && resultIconArea.getWidth() > 2.0f)
        resultIcon->drawWithin (g, resultIconArea, juce::RectanglePlacement::centred, 1.0f);
}

} // namespace Installer
