/*
    Editor: the nested, scrollable property-tree editor: the root node's ChildItem in a
    viewport, laid out again from the root whenever a row is expanded, collapsed or rebuilt.

    Owned by whoever shows it. Message thread only.
*/

#pragma once

#include "ChildItem.h"

namespace Zepsonic::ValueTreeUI
{

class Editor : public juce::Component
{
public:
    Editor();
    ~Editor() override;

    /** Replaces the root row with one for newTree (none when it is invalid). */
    void setTree (juce::ValueTree newTree);

    ChildItem* getRootItem() const noexcept { return rootItem.get(); }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void resized() override;

private:
    juce::ValueTree tree;
    juce::Viewport viewport;
    std::unique_ptr<ChildItem> rootItem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace Zepsonic::ValueTreeUI
