/*
    Partiscope::ViewportLAF: the look-and-feel of the tray's viewport. It changes nothing:
    scroll bars are drawn by LookAndFeel_V4 in its default colours, 8 px thick. Owned by the
    viewport's owner, which keeps it alive as long as the viewport. Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Partiscope
{

class ViewportLAF : public juce::LookAndFeel_V4
{
};

} // namespace Partiscope
