#include "PortAssignmentInfo.h"
#include "TestSupport.h"
#include "ValueTreeWrapper.h"

namespace
{
const juce::Identifier clientType ("PartiDevice");
const juce::Identifier ownersId ("PortAssignmentInfo");

struct ClientTree : ValueTreeWrapper
{
    explicit ClientTree (const juce::ValueTree& tree)
        : ValueTreeWrapper (clientType, tree) {}

    void initValueTree() override {}
};

struct ChangeCounter : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& key) override
    {
        if (key == ownersId)
            ++changes;
    }

    int changes = 0;
};
} // namespace

// The port owners travel to clients as text; a posted write of the same owners must still
// reach every listener, so a client that missed nothing is told again.
TEST (ValueTreeWrapperSetAsync, StoresPortOwnersAsTextAndReportsAnUnchangedWrite)
{
    juce::ValueTree tree (clientType);
    ChangeCounter counter;
    tree.addListener (&counter);
    ClientTree writer (tree);

    const Quorvane::PortAssignmentInfo owners (juce::StringArray{ "Partiscope", "", "Partiscope Lite" });
    writer.setAsync (owners, ownersId, false);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return counter.changes == 1; },
                                                    2000));
    EXPECT_TRUE (tree[ownersId].equalsWithSameType ("Partiscope;;Partiscope Lite"));

    writer.setAsync (owners, ownersId, false);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return counter.changes == 2; },
                                                    2000))
        << "an unchanged owner list is reported all the same";

    writer.setAsync (Quorvane::PortAssignmentInfo (juce::StringArray{ "Partiscope" }), ownersId, false);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return counter.changes == 3; },
                                                    2000));
    quorvanetest::runMessageLoopFor (30);
    EXPECT_EQ (counter.changes, 3) << "a real change is reported once";
    EXPECT_EQ (tree[ownersId].toString(), "Partiscope");

    tree.removeListener (&counter);
}
