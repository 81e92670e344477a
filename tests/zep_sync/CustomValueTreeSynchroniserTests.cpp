/*
 * Checks CustomValueTreeSynchroniser byte for byte against juce::ValueTreeSynchroniser. Both are
 * attached to the same fresh tree and one change is made. The recording subclasses keep each
 * stateChanged buffer as a MemoryBlock and must hold exactly one message each, and identical ones.
 * A second test replays the messages with juce::ValueTreeSynchroniser::applyChange on a copy made
 * before any change. A third pins exact bytes: change type, then the path of child indices, then
 * the body.
 */
#include "CustomValueTreeSynchroniser.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using Messages = std::vector<juce::MemoryBlock>;

struct RecordingSynchroniser : public CustomValueTreeSynchroniser
{
    using CustomValueTreeSynchroniser::CustomValueTreeSynchroniser;

    void stateChanged (const void* data, size_t size) override { messages.emplace_back (data, size); }

    Messages messages;
};

struct RecordingJuceSynchroniser : public juce::ValueTreeSynchroniser
{
    using juce::ValueTreeSynchroniser::ValueTreeSynchroniser;

    void stateChanged (const void* data, size_t size) override { messages.emplace_back (data, size); }

    Messages messages;
};

// Root "Root" (a=1) with children "First" and "Second"; "First" holds "Deep" holding "Deeper".
juce::ValueTree makeTree()
{
    juce::ValueTree root ("Root");
    root.setProperty ("a", 1, nullptr);

    juce::ValueTree first ("First");
    first.setProperty ("b", "text", nullptr);
    juce::ValueTree deep ("Deep");
    deep.appendChild (juce::ValueTree ("Deeper"), nullptr);
    first.appendChild (deep, nullptr);

    root.appendChild (first, nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);
    return root;
}

// Appends only the first byte of each int's storage, which on a little-endian machine is its low
// byte, so every value given must lie in 0 to 255.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (auto value : values)
        block.append (&value, 1);

    return block;
}
} // namespace

TEST (CustomValueTreeSynchroniser, EncodesEveryChangeAsJuceSynchroniserDoes)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> change;
    };

    const Case cases[] = {
        { "property set on the root", [] (auto& root)
          { root.setProperty ("a", 2.5, nullptr); } },
        { "property added on the root", [] (auto& root)
          { root.setProperty ("new", "value", nullptr); } },
        { "property removed on the root", [] (auto& root)
          { root.removeProperty ("a", nullptr); } },
        { "property set on a child", [] (auto& root)
          { root.getChild (0).setProperty ("b", juce::var (juce::int64 (1) << 40), nullptr); } },
        { "property removed on a child", [] (auto& root)
          { root.getChild (0).removeProperty ("b", nullptr); } },
        { "property set three levels down", [] (auto& root)
          { root.getChild (0).getChild (0).getChild (0).setProperty ("c", true, nullptr); } },
        { "child added", [] (auto& root)
          {
              juce::ValueTree added ("Added");
              added.setProperty ("x", 3, nullptr);
              added.appendChild (juce::ValueTree ("Inner"), nullptr);
              root.addChild (added, 1, nullptr);
          } },
        { "child added below a child", [] (auto& root)
          { root.getChild (1).appendChild (juce::ValueTree ("Leaf"), nullptr); } },
        { "child removed", [] (auto& root)
          { root.removeChild (0, nullptr); } },
        { "child removed below a child", [] (auto& root)
          { root.getChild (0).removeChild (0, nullptr); } },
        { "child moved", [] (auto& root)
          { root.moveChild (0, 1, nullptr); } },
    };

    for (const auto& c : cases)
    {
        // A fresh tree and fresh synchronisers per case keep one case's messages out of the next.
        auto tree = makeTree();
        RecordingSynchroniser ours (tree);
        RecordingJuceSynchroniser juces (tree);

        c.change (tree);

        ASSERT_EQ (ours.messages.size(), 1u) << c.name;
        EXPECT_EQ (ours.messages, juces.messages) << c.name;
    }
}

TEST (CustomValueTreeSynchroniser, MessagesRebuildTheTreeElsewhere)
{
    auto tree = makeTree();
    // Taken before the synchroniser is attached, the copy changes only through the replayed
    // messages.
    auto copy = tree.createCopy();
    RecordingSynchroniser synchroniser (tree);

    tree.setProperty ("a", 7, nullptr);
    tree.getChild (0).getChild (0).setProperty ("d", "deep", nullptr);
    tree.appendChild (juce::ValueTree ("Third"), nullptr);
    // Order matters because each message's indices refer to the tree as it was then. After Third
    // is appended and moved to index 0 the children are Third, First, Second, so removing index 1
    // drops First. The last line then asks Third for a property it lacks, which sends no message.
    tree.moveChild (2, 0, nullptr);
    tree.removeChild (1, nullptr);
    tree.getChild (0).removeProperty ("b", nullptr);

    for (const auto& message : synchroniser.messages)
        ASSERT_TRUE (juce::ValueTreeSynchroniser::applyChange (copy, message.getData(), message.getSize(), nullptr));

    EXPECT_TRUE (copy.isEquivalentTo (tree));
}

TEST (CustomValueTreeSynchroniser, WritesTypePathAndBodyInOrder)
{
    auto tree = makeTree();
    RecordingSynchroniser synchroniser (tree);

    for (int i = 0; i < 301; ++i)
        tree.appendChild (juce::ValueTree ("Many"), nullptr);

    synchroniser.messages.clear();
    // With First, Second and 301 Many children, index 300 is a Many. The expected bytes are the
    // change type, then the path length 0 as a single zero byte, then index 300 (0x012C) written
    // as its byte count 2 followed by its bytes low first.
    tree.removeChild (300, nullptr);

    ASSERT_EQ (synchroniser.messages.size(), 1u);
    EXPECT_EQ (synchroniser.messages[0], bytes ({ 4, 0, 2, 0x2c, 0x01 })) << "child removed at index 300";

    synchroniser.messages.clear();
    tree.removeProperty ("absent", nullptr);
    EXPECT_TRUE (synchroniser.messages.empty()) << "removing an absent property is no change";

    // A removal carries the empty path and the name with its terminating zero, but no value.
    tree.removeProperty ("a", nullptr);
    ASSERT_EQ (synchroniser.messages.size(), 1u);
    EXPECT_EQ (synchroniser.messages[0], bytes ({ 6, 0, 'a', 0 })) << "property removed on the root: name only";

    // Second (index 1) > Y (index 1) > C (index 2)
    auto second = tree.getChild (1);
    second.appendChild (juce::ValueTree ("X"), nullptr);
    second.appendChild (juce::ValueTree ("Y"), nullptr);

    for (auto type : { "A", "B", "C" })
        second.getChild (1).appendChild (juce::ValueTree (type), nullptr);

    synchroniser.messages.clear();
    // Only the first ten bytes are compared, since the value's bytes follow. They are the type,
    // then the path length 3 as count 1 then 3, then the indices 1, 1 and 2, each as count 1 then
    // value, then the name's letter.
    second.getChild (1).getChild (2).setProperty ("c", 2, nullptr);
    ASSERT_EQ (synchroniser.messages.size(), 1u);
    const auto& deep = synchroniser.messages[0];
    EXPECT_EQ (juce::MemoryBlock (deep.getData(), 10), bytes ({ 1, 1, 3, 1, 1, 1, 1, 1, 2, 'c' }))
        << "three levels down: a path of three indices, outermost first";
}
