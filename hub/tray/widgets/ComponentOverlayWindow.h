/*
    ComponentOverlayWindow: an overlay host's window around one overlay panel, which it owns
    and keeps filling its bounds. Owned by its OverlayOwner; message thread only.
*/

#pragma once

#include "OverlayWindowBase.h"

#include <memory>

namespace Quorvane
{

/** A host's window around one overlay panel, which it owns. */
class ComponentOverlayWindow : public juce::Component
{
public:
    explicit ComponentOverlayWindow (std::unique_ptr<OverlayWindowBase> panelToShow);

    OverlayWindowBase* getPanel() const noexcept { return panel.get(); }
    void resized() override;

private:
    std::unique_ptr<OverlayWindowBase> panel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComponentOverlayWindow)
};

} // namespace Quorvane
