/*
    CustomValueTreeSynchroniser: turns every change of a tree into one compact change message,
    in the encoding juce::ValueTreeSynchroniser::applyChange reads, and hands it to the
    subclass's stateChanged. It sends no full-tree message of its own.

    Owned by whoever sends the changes elsewhere. Callbacks, and so stateChanged, run
    synchronously on whichever thread changes the tree; nothing is locked or posted.
*/

#pragma once

#include <juce_data_structures/juce_data_structures.h>

class CustomValueTreeSynchroniser : public juce::ValueTree::Listener
{
public:
    /** The first byte of every change message. */
    enum class ChangeType : char
    {
        propertyChanged = 1,
        childAdded = 3,
        childRemoved = 4,
        childMoved = 5,
        propertyRemoved = 6
    };

    explicit CustomValueTreeSynchroniser (const juce::ValueTree& treeToSynchronise);
    ~CustomValueTreeSynchroniser() override;

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int oldIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    /** Receives each encoded change, inside the change that caused it.
        @param encodedChange  the message bytes, valid only during the call
        @param numBytes       their count */
    virtual void stateChanged (const void* encodedChange, size_t numBytes) = 0;

    const juce::ValueTree& getRoot() const noexcept { return tree; }

private:
    void writeHeader (juce::MemoryOutputStream& message, ChangeType type, const juce::ValueTree& node) const;
    void send (const juce::MemoryOutputStream& message);

    juce::ValueTree tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomValueTreeSynchroniser)
};
