/*
    ClickableLicenseDisclaimer: the licence sentence of the welcome page, underlined where it
    names the licence. The pointer becomes a hand over it; a click (mouse up) calls onClick,
    which exports and opens the licence.

    Owned by the welcome page; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ClickableLicenseDisclaimer : public juce::Component
{
public:
    ClickableLicenseDisclaimer (const juce::String& appName, std::function<void()> onClick);

    const juce::String& getText() const noexcept { return text; }

    static constexpr juce::uint32 textColour = 0xFFFDFEFE;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onClick;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickableLicenseDisclaimer)
};
