#pragma once

// Sends every change of one connection tree to the peer as a tree-synchronisation message
// (TreeSyncHeader, then the change as juce::ValueTreeSynchroniser encodes it). Nothing is sent
// at construction: the peer never receives the tree's defaults. Owned by the QuorvaneClient
// whose connection carries the messages, while that connection is up; message thread only.

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane
{

class QuorvaneClient;

class QuorvaneClientSynchroniser : public juce::ValueTreeSynchroniser
{
public:
    QuorvaneClientSynchroniser (const juce::ValueTree& tree, QuorvaneClient& owningClient);

    void stateChanged (const void* encodedChange, size_t encodedChangeSize) override;

    /** While true nothing is sent. */
    bool muted = false;
    QuorvaneClient& owner;

    /** TreeSyncHeader followed by the encoded change. */
    static juce::MemoryBlock makeMessage (const void* encodedChange, size_t encodedChangeSize);

private:
    JUCE_DECLARE_NON_COPYABLE (QuorvaneClientSynchroniser)
};

} // namespace Quorvane
