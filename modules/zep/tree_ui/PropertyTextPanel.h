/*
    PropertyTextPanel: the properties of one tree node as editable text fields in a scrolling
    list. Return in a field stores its whole text as a string value of that property. The
    panel follows its node: changed values show in fields that are not being edited, and
    added or removed properties rebuild the fields.

    Owned by a ValueTreeDebugComponent. Its listener hooks may run on any thread and only
    post; everything else runs on the message thread.
*/

#pragma once

#include "PropertyTextRows.h"

class PropertyTextPanel : public juce::Component,
                          public juce::ValueTree::Listener,
                          private juce::AsyncUpdater
{
public:
    PropertyTextPanel();
    ~PropertyTextPanel() override;

    /** Moves the panel to another node and rebuilds the fields. */
    void setTree (juce::ValueTree newTree);
    const juce::ValueTree& getTree() const noexcept { return tree; }

    /** Recreates one field per property of the node, in property order. */
    void rebuild();

    PropertyTextRows& getRows() noexcept { return rows; }

    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;

private:
    void handleAsyncUpdate() override;
    void refreshValues();

    juce::ValueTree tree;
    PropertyTextRows rows;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyTextPanel)
};
