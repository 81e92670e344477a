/*
    ValueTreePropertyMirror: keeps one property equal in two trees. A change of the property
    on either tree's own node is copied to the other tree; changes further down either tree,
    and of any other property, are ignored. Nothing is copied when the mirror starts.

    Owned by whoever wants the two trees kept in step. Its callbacks run on whichever thread
    changes the trees; it neither locks nor posts.
*/

#pragma once

#include <juce_data_structures/juce_data_structures.h>

class ValueTreePropertyMirror : private juce::ValueTree::Listener
{
public:
    /** Starts listening to both trees; copies nothing until the property changes. */
    ValueTreePropertyMirror (juce::ValueTree firstTreeToMirror,
                             juce::ValueTree secondTreeToMirror,
                             const juce::Identifier& propertyToMirror);
    ~ValueTreePropertyMirror() override;

private:
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void copyProperty (const juce::ValueTree& from, juce::ValueTree& to);

    juce::ValueTree firstTree;
    juce::ValueTree secondTree;
    juce::Identifier mirroredProperty;

    // Set while one copy is being written. A value that never equals itself (NaN) makes
    // every write a change, so without this the echo between the two trees never ends.
    bool copying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreePropertyMirror)
};
