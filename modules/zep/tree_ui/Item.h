/*
    Item: the base of every row of the nested property-tree editor: its nesting depth, the row
    font and the rows nested in it.

    Owned by its parent row (the root row by its Editor). Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zepsonic::ValueTreeUI
{

class Item : public juce::Component
{
public:
    static constexpr int lineHeight = 28; // a row's share of its parent's height
    static constexpr int titleHeight = 25;
    static constexpr int rowGap = 3;
    static constexpr int indentWidth = 28;
    static constexpr juce::uint32 textColour = 0xffa0a0a0;

    explicit Item (int depthOfRow);

    /** 0 for the root row; every row made by a row is one deeper. */
    int getDepth() const noexcept { return depth; }

    /** The height the parent gives the row: 28 per nested row, plus 28. */
    virtual int getHeightRequired();

    int getNumChildItems() const noexcept { return childItems.size(); }
    Item* getChildItem (int index) const noexcept { return childItems[index]; }

protected:
    const int depth;
    juce::Font font{ 13.0f };
    juce::OwnedArray<Item> childItems;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Item)
};

} // namespace Zepsonic::ValueTreeUI
