/*
    SeamlessTitlebarLAF: look-and-feel for a main window whose title bar the application draws
    itself: one picture across the title bar, no title text, no icon, and a single close button
    drawn from two drawings (normal, pointer over). Minimise and maximise buttons are made
    hidden and disabled.

    Owned by the application object, built before and destroyed after its windows. Message
    thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Zepsonic
{

class SeamlessTitlebarLAF : public juce::LookAndFeel_V4
{
public:
    SeamlessTitlebarLAF();
    ~SeamlessTitlebarLAF() override;

    /** Index of the close button's drawings in setTitleButtonDrawables. */
    static constexpr int closeButtonIndex = 0;

    /** Replaces the picture drawn across the title bar (the pixel data is shared). */
    void setTitleBarImage (const juce::Image& image);

    /** For index 0 (the close button) replaces its normal and pointer-over drawings; other
        indexes are ignored. Buttons made earlier keep the drawings they were made with, so
        replacing them never leaves a button pointing at a deleted drawing; windows that should
        show the new ones recreate their buttons (juce::Component::sendLookAndFeelChange). */
    void setTitleButtonDrawables (int buttonIndex,
                                  std::unique_ptr<juce::Drawable> normal,
                                  std::unique_ptr<juce::Drawable> highlighted);

    void drawDocumentWindowTitleBar (juce::DocumentWindow& window,
                                     juce::Graphics& g,
                                     int w,
                                     int h,
                                     int titleSpaceX,
                                     int titleSpaceW,
                                     const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;

    juce::Button* createDocumentWindowButton (int buttonType) override;

    void positionDocumentWindowButtons (juce::DocumentWindow& window,
                                        int titleBarX,
                                        int titleBarY,
                                        int titleBarW,
                                        int titleBarH,
                                        juce::Button* minimiseButton,
                                        juce::Button* maximiseButton,
                                        juce::Button* closeButton,
                                        bool positionTitleBarButtonsOnLeft) override;

    using Drawings = std::array<std::shared_ptr<const juce::Drawable>, 2>;

    /** A title-bar button that draws one of two drawings; it shares them with the
        look-and-feel, so they live as long as the button even when replaced meanwhile. */
    class TitleButton : public juce::Button
    {
    public:
        static const juce::StringArray description;

        TitleButton (const juce::String& name, Drawings drawingsToUse, int buttonTypeToUse);

        int getButtonType() const noexcept { return buttonType; }

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        Drawings drawables;
        int buttonType;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleButton)
    };

    /** Title-bar height in pixels that the owner gives its window. */
    int titleBarHeight = 30;

private:
    juce::Image titleBarImage;
    Drawings titleButtonDrawables;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeamlessTitlebarLAF)
};

} // namespace Zepsonic
