/*
    MidiInputSelectorComponent: the framed, scrolling list of the More panel with one check-box
    row per MIDI input; ticking a row writes that device's AddToMerger, which the merger follows.
    Its look (bright for the light appearance) is chosen by its owner when it is built.

    Owned by the More panel. Message thread only.
*/

#pragma once

#include "MidiInputRowHolder.h"
#include "QVObject.h"
#include "VerticalViewport.h"
#include "ViewportLAF.h"

namespace Partiscope
{

class MidiInputSelectorComponent : public juce::Component,
                                   public Quorvane::QVObject
{
public:
    /** The design size whose height scales the frame's corner radii. */
    static const juce::Rectangle<float> sketch;

    explicit MidiInputSelectorComponent (Quorvane::QuorvaneApp& app);
    ~MidiInputSelectorComponent() override;

    /** Stores the look, restyles every row and repaints. */
    void setBright (bool shouldBeBright);
    bool isBright() const noexcept { return bright; }

    /** Lays the viewport out again, so the holder takes the size its rows ask for. */
    void layOutList();

    Quorvane::Viewports::Vertical<MidiInputRowHolder>& getViewport() noexcept { return viewport; }
    MidiInputRowHolder& getRowHolder() noexcept { return *viewport.getContent(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Both are read while the row holder is being built, inside the viewport's construction,
    // so they are declared (and set) first.
    bool bright = false;
    bool listReady = false;

    ViewportLAF viewportLAF;
    Quorvane::Viewports::Vertical<MidiInputRowHolder> viewport;

    JUCE_DECLARE_NON_COPYABLE (MidiInputSelectorComponent)
};

} // namespace Partiscope
