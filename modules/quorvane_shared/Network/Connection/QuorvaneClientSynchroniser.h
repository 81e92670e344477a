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

    /** The change a peer sent, while it is being applied to the tree: the peer has it already,
        so that change is not sent back (once); whatever else it causes in the tree is sent.
        Without this a peer that floods changes would get one message back per change, a
        backlog as long as its flood that grows whenever it, or the sender thread, falls behind. */
    const void* changeFromPeer = nullptr;
    size_t changeFromPeerSize = 0;
    QuorvaneClient& owner;

    /** TreeSyncHeader followed by the encoded change. */
    static juce::MemoryBlock makeMessage (const void* encodedChange, size_t encodedChangeSize);

private:
    JUCE_DECLARE_NON_COPYABLE (QuorvaneClientSynchroniser)
};

} // namespace Quorvane
