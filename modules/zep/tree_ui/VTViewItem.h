/*
    VTViewItem: one node of a juce::ValueTree as an item of a juce::TreeView, painted as its
    type name followed by a summary of its properties. It follows its node live: added and
    removed children appear and disappear, changed values are repainted.

    Owned by its parent item (the root by whoever set it on the tree view). The listener hooks
    run on whichever thread changes the tree and only post work to the message thread; that
    work does nothing once the item is gone. Everything else runs on the message thread.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VTViewItem : public juce::TreeViewItem,
                   public juce::ValueTree::Listener,
                   public juce::AsyncUpdater
{
public:
    using ChosenFunction = std::function<void (juce::ValueTree)>;

    /** Shows node and, as sub-items, its children; onChosen is called with the node when the
        item is clicked or becomes selected, and is copied into every sub-item. */
    VTViewItem (juce::ValueTree node, ChosenFunction onChosen);
    ~VTViewItem() override;

    /** "name: value;   " for each property but "Uuid"; no separator after the last index. */
    static juce::String buildPropertySummary (const juce::ValueTree& node);

    const juce::ValueTree& getTree() const noexcept { return tree; }
    const juce::String& getPropertySummary() const noexcept { return propertySummary; }

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemClicked (const juce::MouseEvent& e) override;
    void itemSelectionChanged (bool isNowSelected) override;

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int oldIndex) override;

    void handleAsyncUpdate() override;

private:
    void addItemFor (const juce::ValueTree& parent, const juce::ValueTree& child);
    void removeItemFor (const juce::ValueTree& parent, const juce::ValueTree& child);
    int indexOfItemFor (const juce::ValueTree& child);
    void chosen();

    juce::ValueTree tree;
    juce::String propertySummary;
    ChosenFunction onTreeChosen;
    juce::WeakReference<VTViewItem> selfReference; // made on the message thread, copied by posting threads

    JUCE_DECLARE_WEAK_REFERENCEABLE (VTViewItem)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VTViewItem)
};
