/*
    ValueTreeDebugComponent: a debugging view of a property tree: the tree's nodes in a tree
    view on the left, the properties of the node last chosen there as editable fields on the
    right. Colour id 1, when set, fills the background.

    Owned by whoever shows it. Message thread only.
*/

#pragma once

#include "PropertyTextPanel.h"
#include "VTViewItem.h"

class ValueTreeDebugComponent : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 1
    };

    /** Shows root, opened, with root chosen in the panel. */
    explicit ValueTreeDebugComponent (juce::ValueTree root);
    ~ValueTreeDebugComponent() override;

    /** Moves the panel to a node; the tree view's items call it. */
    void treeChosen (juce::ValueTree node);

    /** Told of every node chosen in the tree view, after the panel has moved to it. */
    VTViewItem::ChosenFunction onTreeChosen;

    /** A function for VTViewItem that calls target when it is set at the time of the call. */
    static VTViewItem::ChosenFunction forwardTo (const VTViewItem::ChosenFunction& target);

    juce::TreeView& getTreeView() noexcept { return treeView; }
    PropertyTextPanel& getPanel() noexcept { return panel; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    VTViewItem::ChosenFunction chosenHandler;
    juce::TreeView treeView;
    PropertyTextPanel panel;
    std::unique_ptr<VTViewItem> rootItem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeDebugComponent)
};
