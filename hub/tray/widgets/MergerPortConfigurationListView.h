/*
    MergerPortConfigurationListView: the merger switch as the popup shows it when no product is
    installed: an "OFF"/"ON" switch bound to the persisted MergerPortActive, with the label
    "Quorvane Merger Port" above it. Turning the switch writes the property at once; the merger
    adds or removes its port in reaction.

    Built and owned by the port configuration list, which calls init() right after building it.
    Message thread only.
*/

#pragma once

#include "MidiMergerProperties.h"
#include "OffOnToggleSwitch.h"
#include "QVObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Quorvane
{

class MergerPortConfigurationListView : public juce::Component,
                                        public QVObject
{
public:
    static constexpr int switchWidth = 87;
    static constexpr int switchHeight = 20;

    /** Builds nothing visible: the switch comes with init(). */
    explicit MergerPortConfigurationListView (QuorvaneApp& app);
    ~MergerPortConfigurationListView() override;

    /** Finds or adds the merger tree, builds the switch on MergerPortActive (written as true
        when missing) with the look of the current appearance, and lays it out. */
    void init() override;

    /** The switch, null until init() has run. */
    OffOnToggleSwitch* getSwitch() const noexcept { return mergerSwitch.get(); }

    /** Bounds of the switch in a view of the given size: centred horizontally, its centre
        10 px below the view's centre. */
    static juce::Rectangle<int> getSwitchBounds (int viewWidth, int viewHeight);

    /** Where the label goes above a switch whose top is at switchTop. */
    static juce::Rectangle<int> getLabelBounds (int viewWidth, int switchTop);

    static juce::Font getLabelFont();
    static juce::Colour getLabelColour (bool dark);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<OffOnToggleSwitch> mergerSwitch;
    MidiMergerProperties mergerProperties;
    juce::Rectangle<int> switchBounds;

    JUCE_DECLARE_NON_COPYABLE (MergerPortConfigurationListView)
};

} // namespace Quorvane
