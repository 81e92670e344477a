/*
    ChildItem: one node of a property tree in the nested editor: its type name with an expand
    toggle, one PropertyItem per property (but "Uuid", "M" and "L"), then a row per child node.
    A run of more than six children of one type ends with a "Load more..." row, after which no
    child is listed. The rows are rebuilt when children are added, removed or moved.

    Owned by its parent row or by the Editor. Message thread only: structural changes made on
    another thread leave the rows as they are.
*/

#pragma once

#include "ExpandButtonLAF.h"
#include "Item.h"
#include "PropertyItem.h"

namespace Zepsonic::ValueTreeUI
{

class ChildItem : public Item,
                  public juce::ValueTree::Listener
{
public:
    /** Longest run of children of one type listed before "Load more...". */
    static constexpr int maxRunOfOneType = 6;

    ChildItem (juce::ValueTree node, int depthOfRow);
    ~ChildItem() override;

    /** Rebuilds every property row and child row from the node. */
    void refresh();

    bool isExpanded() const noexcept { return expanded; }
    const juce::ValueTree& getTree() const noexcept { return tree; }
    int getNumPropertyItems() const noexcept { return propertyItems.size(); }
    PropertyItem* getPropertyItem (int index) const noexcept { return propertyItems[index]; }
    juce::ToggleButton& getExpandButton() noexcept { return expandButton; }
    juce::Rectangle<int> getTitleArea() const noexcept { return titleArea; }

    /** 25 when collapsed; else 25, 28 per property row after the first, and each child row's
        height plus 3. */
    int getHeightRequired() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int oldIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

private:
    void structureChanged (const juce::ValueTree& parent);
    void addChildRows();
    void relayoutEditor();

    juce::ValueTree tree;
    juce::OwnedArray<PropertyItem> propertyItems;
    juce::ToggleButton expandButton;
    bool expanded;
    juce::Rectangle<int> titleArea;
    ExpandButtonLAF expandButtonLAF;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChildItem)
};

} // namespace Zepsonic::ValueTreeUI
