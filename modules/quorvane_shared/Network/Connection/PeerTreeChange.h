#pragma once

// One tree change received from a peer, read defensively. Only a property change on the root
// of the connection tree with a simple value (int, int64, bool, double or string) is taken;
// it is decided from the change's type byte, its path and the value's type marker before
// anything else is decoded, so full syncs, child changes, arrays, objects and binary values
// are dropped unread. The encoding is the one juce::ValueTreeSynchroniser writes.
// The key stays text until it is applied: JUCE keeps every identifier's name in a global pool
// for good, so a name is made an identifier only when the tree already has that key or has
// room for a new one.
// A plain value type, usable on any thread; applying it is message-thread work.

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace Quorvane
{

struct PeerTreeChange
{
    static constexpr int maxKeyBytes = 256;
    static constexpr int maxStringBytes = 64 * 1024;

    // A peer's tree holds the schema's keys and a few of its own at most.
    static constexpr int maxPropertiesPerTree = 64;

    juce::String keyName;
    juce::var value;

    /** The change encoded in data, or nothing when it is not a simple root property change. */
    static std::optional<PeerTreeChange> read (const void* data, size_t numBytes);

    /** The key as it names a property of tree: the tree's own identifier when it has that key,
        a new identifier while the tree has fewer than maxPropertiesPerTree properties, and
        nothing beyond (no identifier is made then). */
    std::optional<juce::Identifier> keyIn (const juce::ValueTree& tree) const;

    /** Sets the property on tree (every listener told, as for a local write). A new key beyond
        maxPropertiesPerTree is refused; returns whether the change was applied. */
    bool applyTo (juce::ValueTree& tree) const;
};

} // namespace Quorvane
