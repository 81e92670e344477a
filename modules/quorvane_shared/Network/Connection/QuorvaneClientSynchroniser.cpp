/*
 * Wraps each change the tree reports in a tree-synchronisation message and hands it to the owning
 * client's queue. It skips this while muted, and it skips the one change the peer has just sent.
 */
#include "QuorvaneClientSynchroniser.h"

#include "QuorvaneClient.h"

#include <cstring>

namespace Quorvane
{

QuorvaneClientSynchroniser::QuorvaneClientSynchroniser (const juce::ValueTree& tree, QuorvaneClient& owningClient)
    : juce::ValueTreeSynchroniser (tree),
      owner (owningClient)
{
}

juce::MemoryBlock QuorvaneClientSynchroniser::makeMessage (const void* encodedChange, size_t encodedChangeSize)
{
    // The block is four header bytes plus the change; an empty change still yields the header.
    juce::MemoryBlock block (encodedChangeSize + 4, false);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    QuorvaneClient::writeLittleEndian32 (bytes, QuorvaneClient::TreeSyncHeader);

    if (encodedChangeSize > 0)
        std::memcpy (bytes + 4, encodedChange, encodedChangeSize);

    return block;
}

void QuorvaneClientSynchroniser::stateChanged (const void* encodedChange, size_t encodedChangeSize)
{
    if (muted)
        return;

    // The change is matched by size and by bytes, then the pointer is cleared, so only the first
    // identical change is held back.
    if (changeFromPeer != nullptr && encodedChangeSize == changeFromPeerSize && std::memcmp (encodedChange, changeFromPeer, encodedChangeSize) == 0)
    {
        changeFromPeer = nullptr;
        return;
    }

    // Handed to the connection's sender thread: a peer that stops reading never blocks here.
    owner.queueMessage (makeMessage (encodedChange, encodedChangeSize));
}

} // namespace Quorvane
