/*
    WaitingOverlay: a spinner of three concentric arcs turning at different speeds around an
    optional logo, with an optional text below and an optional dimmed background.

    Owned by its parent component (the installer's install page). Painting, the timer and the
    work of show() and hide() run on the message thread; show() and hide() may be called from
    any thread and then only post their work, which does nothing once the overlay is gone.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace Zepsonic
{

class WaitingOverlay : public juce::Component,
                       private juce::Timer
{
public:
    /** Where paint() puts the drawings and the text in an overlay of the given size. */
    struct Layout
    {
        juce::Rectangle<float> square; // logo and rings are fitted into it
        float textHeight = 0.0f;
        juce::Rectangle<int> textArea;
    };

    static constexpr int tickIntervalMs = 33;
    static constexpr int numRings = 3;

    WaitingOverlay();
    ~WaitingOverlay() override;

    /** Sets the text and the dimming, starts turning and makes the overlay visible. Any
        thread: off the message thread the work is posted there. */
    void show (const juce::String& textToShow, bool dimBackground);

    /** Posts the work that clears the text, hides the overlay and stops turning. Any thread. */
    void hide();

    /** Takes the logo drawn in the centre; none removes it. Like the rings it is drawn in a
        121.5 x 121.5 view box centred on (60.75, 60.75), fitted into the layout's square.
        Message thread. */
    void setLogo (std::unique_ptr<juce::Drawable> newLogo);

    bool hasLogo() const noexcept { return logo != nullptr; }
    const juce::String& getText() const noexcept { return text; }
    bool isDimmingBackground() const noexcept { return dimBackground; }
    bool isTurning() const noexcept { return isTimerRunning(); }

    /** The rings' angles in radians, outer, middle, inner. */
    const std::array<float, numRings>& getAngles() const noexcept { return angles; }

    static Layout computeLayout (int width, int height);

    /** One tick of the animation (the timer's work), without repainting. */
    void advance();

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    void timerCallback() override;
    void applyShow (const juce::String& textToShow, bool dimBackgroundToUse);
    void applyHide();

    juce::String text;
    std::unique_ptr<juce::Drawable> logo;
    std::array<std::unique_ptr<juce::Drawable>, numRings> rings;
    bool dimBackground = true;
    std::array<float, numRings> angles{};
    std::array<juce::Range<float>, numRings> speedRanges{ { { 0.075f, 0.09f }, { 0.055f, 0.065f }, { 0.03f, 0.045f } } };
    std::array<float, numRings> speeds{ { 0.075f, 0.055f, 0.03f } };
    float speedIncrement = 0.075f;
    juce::Colour lightDimming{ juce::Colours::white.withAlpha (static_cast<juce::uint8> (26)) };
    juce::Colour darkDimming{ juce::Colours::black.withAlpha (static_cast<juce::uint8> (166)) };
    juce::WeakReference<WaitingOverlay> selfReference; // made on the message thread, copied by posting threads

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaitingOverlay)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaitingOverlay)
};

} // namespace Zepsonic
