/*
    MoreComponent: the panel of the More sub-window. Under the heading "Input Devices" it shows
    the list of MIDI inputs the user can add to the merger and, when one of the maker's
    products is installed, the merger switch labelled "Quorvane Merger Port" (without products
    that switch sits in the popup itself). It draws and lays itself out on its own: nothing of
    the overlay base's frame, title or close button shows.

    Built at every opening of the sub-window, which owns it and calls init() before showing it.
    Message thread only.
*/

#pragma once

#include "MidiInputSelectorComponent.h"
#include "MidiMergerProperties.h"
#include "OffOnToggleSwitch.h"
#include "OverlayWindowBase.h"
#include "QVObject.h"

#include <memory>

namespace Quorvane
{

class MoreComponent : public OverlayWindowBase,
                      public QVObject
{
public:
    static constexpr int panelWidth = 280;
    static constexpr int panelHeight = 180;
    static constexpr int overlayTagOfPanel = 4097;

    /** moreButton is the popup's More button, which owns the sub-window: the panel hands it
        the pointer's leaving. */
    MoreComponent (QuorvaneApp& app, juce::Component& moreButton);
    ~MoreComponent() override;

    /** Binds the merger tree and, with a product installed, builds the merger switch. */
    void init() override;

    /** Where the switch goes in a panel of this height. */
    static juce::Rectangle<int> getSwitchBounds (int panelHeightToUse);

    static juce::Font getTitleFont();
    static juce::Font getLabelFont();

    Partiscope::MidiInputSelectorComponent& getInputSelector() noexcept { return inputSelector; }
    OffOnToggleSwitch* getMergerSwitch() const noexcept { return mergerSwitch.get(); }

    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String getWindowTitle() const override { return "More"; }
    void paintOverlayWindow (juce::Graphics&, const juce::Rectangle<float>&) override {}
    void resizedOverlayWindow (const juce::Rectangle<int>&) override {}

private:
    juce::Component& moreButton;
    Partiscope::MidiInputSelectorComponent inputSelector;
    std::unique_ptr<OffOnToggleSwitch> mergerSwitch;
    MidiMergerProperties mergerProperties;

    JUCE_DECLARE_NON_COPYABLE (MoreComponent)
};

} // namespace Quorvane
