/*
 * Holds one overlay panel and stretches it over the whole window on each resize; a null panel
 * leaves the window empty.
 */
#include "ComponentOverlayWindow.h"

namespace Quorvane
{

ComponentOverlayWindow::ComponentOverlayWindow (std::unique_ptr<OverlayWindowBase> panelToShow)
    : panel (std::move (panelToShow))
{
    if (panel != nullptr)
        addAndMakeVisible (*panel);
}

void ComponentOverlayWindow::resized()
{
    if (panel != nullptr)
        panel->setBounds (getLocalBounds());
}

} // namespace Quorvane
