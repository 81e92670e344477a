/*
 * Mirrors a ValueTree node and its subtree as TreeView items. Each item listens to its own node,
 * which also reports changes anywhere below it. Each hook therefore posts to the message thread,
 * and only the item whose node is the changed parent adds or removes a sub-item. Property changes
 * lead to a repaint, and painting rebuilds the summary. Clicking or selecting an item passes its
 * node to the callback.
 */
#include "VTViewItem.h"

namespace
{
const juce::Identifier uuidId{ "Uuid" };
} // namespace

VTViewItem::VTViewItem (juce::ValueTree node, ChosenFunction onChosen)
    : tree (std::move (node)),
      onTreeChosen (std::move (onChosen))
{
    selfReference = this;
    tree.addListener (this);

    // Sub-items are built for the whole subtree at once, each one listening to its own node.
    for (const auto& child : tree)
        addSubItem (new VTViewItem (child, onTreeChosen), -1);
}

VTViewItem::~VTViewItem()
{
    tree.removeListener (this);
    cancelPendingUpdate();
    // Clearing the master turns every copied weak reference null, which is how tasks posted
    // earlier find the item gone.
    masterReference.clear();
}

juce::String VTViewItem::buildPropertySummary (const juce::ValueTree& node)
{
    juce::String summary;
    const auto numProperties = node.getNumProperties();

    for (int i = 0; i < numProperties; ++i)
    {
        const auto name = node.getPropertyName (i);

        if (name == uuidId)
            continue;

        summary << name.toString() << ": " << node[name].toString();

        // The separator depends on the index, not on what follows: properties a=1 and b=2 give "a:
        // 1;   b: 2".
        if (i != numProperties - 1)
            summary << ";   ";
    }

    return summary;
}

bool VTViewItem::mightContainSubItems()
{
    return tree.getNumChildren() > 0;
}

juce::String VTViewItem::getUniqueName() const
{
    return tree.getType().toString();
}

void VTViewItem::paintItem (juce::Graphics& g, int width, int height)
{
    // The summary is rebuilt on each paint, so a repaint is enough to show changed values.
    propertySummary = buildPropertySummary (tree);

    const juce::Font nameFont (static_cast<float> (height) * 0.8f);
    const juce::Font summaryFont (static_cast<float> (height) * 0.7f);
    const auto typeName = tree.getType().toString();

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (nameFont);
    const auto nameWidth = static_cast<int> (std::ceil (nameFont.getStringWidthFloat (typeName)));
    // The summary starts 10 pixels after the type name; a 20-pixel row draws the name at 16 and
    // the summary at 14.
    g.drawText (typeName, 3, 0, nameWidth, height, juce::Justification::topLeft, true);

    g.setColour (juce::Colour (0x99ffffff));
    g.setFont (summaryFont);
    g.drawText (propertySummary, nameWidth + 10, 0, width - nameWidth - 10, height, juce::Justification::left, true);
}

void VTViewItem::itemClicked (const juce::MouseEvent&)
{
    chosen();
}

void VTViewItem::itemSelectionChanged (bool isNowSelected)
{
    if (isNowSelected)
        chosen();
}

void VTViewItem::chosen()
{
    if (onTreeChosen != nullptr)
        onTreeChosen (tree);
}

void VTViewItem::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Any property change in the subtree leads to a repaint of this item.
    juce::MessageManager::callAsync ([weak = selfReference]
                                     {
                                         if (auto* self = weak.get())
                                             self->triggerAsyncUpdate(); });
}

void VTViewItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // The copies refer to the same shared nodes, so the task sees them as they are when it runs.
    juce::MessageManager::callAsync ([weak = selfReference, parent, child]
                                     {
                                         if (auto* self = weak.get())
                                             self->addItemFor (parent, child); });
}

void VTViewItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    juce::MessageManager::callAsync ([weak = selfReference, parent, child]
                                     {
                                         if (auto* self = weak.get())
                                             self->removeItemFor (parent, child); });
}

int VTViewItem::indexOfItemFor (const juce::ValueTree& child)
{
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* item = dynamic_cast<VTViewItem*> (getSubItem (i)); item != nullptr && item->tree == child)
            return i;

    return -1;
}

// Posted changes may arrive after later ones happened: a child added and removed again before
// the first post runs is no longer in its parent. Items are therefore found by their node,
// never by an index that may no longer match, and a child gets at most one item.
void VTViewItem::addItemFor (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    // Changes below a direct child also reach this listener, so only the item whose node is the
    // parent acts.
    if (parent == tree && indexOfItemFor (child) < 0)
    {
        // The index is read when the task runs; -1 means the child has left again, and then no
        // item is made.
        if (const auto index = parent.indexOf (child); index >= 0)
            addSubItem (new VTViewItem (child, onTreeChosen), index);
    }

    repaintItem();
}

void VTViewItem::removeItemFor (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    if (parent == tree)
    {
        // The removed item is deleted; a child that has no item leaves the list as it is.
        if (const auto index = indexOfItemFor (child); index >= 0)
            removeSubItem (index, true);
    }

    triggerAsyncUpdate();
}

void VTViewItem::handleAsyncUpdate()
{
    repaintItem();
}
