/*
    Viewports::Vertical: the viewport that scrolls vertically only, with an auto-hiding vertical
    bar 4 px in from the right and 3 px in from the top and bottom. Owned by its parent, which
    makes it a visible child, sets its look-and-feel and then calls setUpVertical(). Message
    thread only.
*/

#pragma once

#include "ViewportBase.h"

namespace Quorvane::Viewports
{

template <class Content>
class Vertical : public Base<Content>
{
public:
    using Base<Content>::Base;
    ~Vertical() override = default;

    void setUpVertical()
    {
        this->setScrollBarsShown (false, false, true, false);
        this->verticalBar.setAutoHide (true);
        this->verticalBar.setVisible (true);
        this->horizontalBar.setVisible (false);
        this->verticalBarRightInset = 4;
        this->verticalBarEndInset = 3;
        this->resized();
    }
};

} // namespace Quorvane::Viewports
