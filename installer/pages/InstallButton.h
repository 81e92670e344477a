/*
    InstallButton: the installer's framed button (INSTALL on the welcome page, "Close" on the
    result page): a blue outline, a bold white text and, until its owner deletes it, the
    elevation shield left of the text. Disabled (itself or through a parent) it is drawn at half
    opacity, shield included. Hover and pressed states are not drawn.

    Owned by its page; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InstallButton : public juce::Button
{
public:
    InstallButton();

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    /** Removes the shield for good; the button then draws its text only. */
    void deleteIcon();
    bool hasIcon() const noexcept { return icon != nullptr; }

    /** The area of a drawing of this size, centred on (0.16 w, 0.5 h) of the bounds. */
    static juce::Rectangle<float> getIconArea (juce::Rectangle<float> drawingBounds, int width, int height);

    static constexpr juce::uint32 frameColour = 0xFF0B53F6;
    static constexpr juce::uint32 textColour = 0xFFFDFEFE;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::String text{ "INSTALL" };
    std::unique_ptr<juce::Drawable> icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallButton)
};
