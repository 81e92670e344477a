/*
    OverlayOwner: a host of overlay windows. It owns them as children, listens to them, and
    closes one when its panel asks (OverlayWindowBase::close), on a later turn of the message
    loop. Owned by its parent component; message thread only.
*/

#pragma once

#include "ComponentOverlayWindow.h"

namespace Quorvane
{

/** A host of overlay windows: owns them as children and closes them when their panel asks. */
class OverlayOwner : public juce::Component,
                     public juce::ComponentListener
{
public:
    ~OverlayOwner() override;

    /** Takes the window, shows it as a child and listens to it. */
    ComponentOverlayWindow& addOverlay (std::unique_ptr<ComponentOverlayWindow> window);

    /** Posts the close of the window: when it still exists then, it is hidden, no longer
        listened to, and removed and deleted. */
    void closeOverlay (ComponentOverlayWindow& window);

    int getNumOverlays() const noexcept { return overlayWindows.size(); }

private:
    juce::OwnedArray<ComponentOverlayWindow> overlayWindows;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OverlayOwner)
};

} // namespace Quorvane
