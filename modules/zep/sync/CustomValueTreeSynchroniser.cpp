/*
 * Listens to one tree and, on each change, builds one message in a fresh memory stream. The
 * message holds a type byte, the changed node's path from the root, then the change's own data.
 * send() passes the bytes straight to stateChanged inside the listener callback, so the buffer
 * lives only for that call.
 */
#include "CustomValueTreeSynchroniser.h"

CustomValueTreeSynchroniser::CustomValueTreeSynchroniser (const juce::ValueTree& treeToSynchronise)
    : tree (treeToSynchronise)
{
    tree.addListener (this);
}

CustomValueTreeSynchroniser::~CustomValueTreeSynchroniser()
{
    tree.removeListener (this);
}

void CustomValueTreeSynchroniser::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    juce::MemoryOutputStream message;

    // No value pointer after a change means the property was removed, so only its name is sent.
    if (const auto* value = node.getPropertyPointer (property))
    {
        writeHeader (message, ChangeType::propertyChanged, node);
        message.writeString (property.toString());
        value->writeToStream (message);
    }
    else
    {
        writeHeader (message, ChangeType::propertyRemoved, node);
        message.writeString (property.toString());
    }

    send (message);
}

void CustomValueTreeSynchroniser::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    juce::MemoryOutputStream message;
    writeHeader (message, ChangeType::childAdded, parent);
    // The index is looked up after the insertion, and the child goes whole so the receiver can
    // rebuild it.
    message.writeCompressedInt (parent.indexOf (child));
    child.writeToStream (message);
    send (message);
}

void CustomValueTreeSynchroniser::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int oldIndex)
{
    juce::MemoryOutputStream message;
    writeHeader (message, ChangeType::childRemoved, parent);
    // Only the old index is needed; the removed child itself isn't sent.
    message.writeCompressedInt (oldIndex);
    send (message);
}

void CustomValueTreeSynchroniser::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    juce::MemoryOutputStream message;
    writeHeader (message, ChangeType::childMoved, parent);
    message.writeCompressedInt (oldIndex);
    message.writeCompressedInt (newIndex);
    send (message);
}

void CustomValueTreeSynchroniser::writeHeader (juce::MemoryOutputStream& message,
                                               ChangeType type,
                                               const juce::ValueTree& node) const
{
    // The path is collected from the node up to the root and written outermost first.
    juce::Array<int> path;

    // The walk stops at the synchronised root, or at a node without a parent when the node lies
    // outside it. Example: the root's child 2's child 0 collects [0, 2] and writes count 2, then
    // 2, then 0.
    for (auto step = node; step != tree;)
    {
        const auto parent = step.getParent();

        if (!parent.isValid())
            break;

        path.add (parent.indexOf (step));
        step = parent;
    }

    message.writeByte (static_cast<char> (type));
    message.writeCompressedInt (path.size());

    for (int i = path.size(); --i >= 0;)
        message.writeCompressedInt (path.getUnchecked (i));
}

void CustomValueTreeSynchroniser::send (const juce::MemoryOutputStream& message)
{
    // The bytes are valid only during stateChanged; a receiver that keeps them must copy them.
    stateChanged (message.getData(), message.getDataSize());
}
