/*
    SystemTrayQuitButton: the popup's Quit button. A click asks the running application to
    quit, which ends the hub's message loop; the application is taken once, when the button is
    built, and a button built without one does nothing on a click.

    Owned by SystemTrayContent. Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane
{

class SystemTrayQuitButton : public juce::Button
{
public:
    SystemTrayQuitButton();
    ~SystemTrayQuitButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::JUCEApplicationBase* const application;

    JUCE_DECLARE_NON_COPYABLE (SystemTrayQuitButton)
};

} // namespace Quorvane
