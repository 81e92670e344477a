/*
    PaginationButton: the "Load more..." row that ends a long run of child nodes of one type
    in the property-tree editor. Clicking it does nothing yet.

    Owned by its ChildItem. Message thread only.
*/

#pragma once

#include "Item.h"

namespace Zepsonic::ValueTreeUI
{

class PaginationButton : public Item
{
public:
    PaginationButton (juce::ValueTree firstChildNotListed, juce::ValueTree parentNode, int depthOfRow);

    const juce::ValueTree& getFirstChildNotListed() const noexcept { return child; }
    const juce::ValueTree& getParentNode() const noexcept { return parent; }

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent&) override {}

private:
    juce::ValueTree child;
    juce::ValueTree parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaginationButton)
};

} // namespace Zepsonic::ValueTreeUI
