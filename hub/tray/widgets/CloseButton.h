/*
    CloseButton: the close button of an overlay panel, an icon that swaps to its hover
    drawing while the pointer is over it. Owned by its OverlayWindowBase; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace Quorvane
{

class CloseButton : public juce::ToggleButton
{
public:
    CloseButton();

    /** Edge of the icon square at the given button size: the icon size capped by the button,
        or a third of the height while no icon size is set. */
    static float getIconEdge (float width, float height, float iconSize);

    bool isHovered() const noexcept { return hovered.load(); }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::unique_ptr<juce::Drawable> normalDrawable;
    std::unique_ptr<juce::Drawable> hoverDrawable;
    juce::RectanglePlacement iconPlacement{ juce::RectanglePlacement::centred };
    float iconSize = 0.0f;

private:
    std::atomic<bool> hovered{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloseButton)
};

} // namespace Quorvane
