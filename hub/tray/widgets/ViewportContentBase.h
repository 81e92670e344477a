/*
    Viewports::ContentBase: base of the content of a Viewports::Base: a component that tells
    the viewport the size it wants. Owned by its viewport; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace Quorvane::Viewports
{

class ContentBase : public juce::Component
{
public:
    /** Width and height the content wants; asked at every layout of its viewport. */
    virtual std::pair<int, int> getSpaceRequired() = 0;
};

} // namespace Quorvane::Viewports
