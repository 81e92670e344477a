/*
 * ValueTreePropertyMirror keeps the property mirroredId equal on two trees, copying a change made
 * on either one to the other. The tests check both directions and that a removal arrives as a void
 * value. They check that other properties, and the same name on a child node, are not copied. They
 * also check that an equal value raises no change on the other tree, and that NaN, which never
 * equals itself, is copied once without echoing back. ChangeCounter counts property-change
 * callbacks on one tree while it lives.
 */
#include "ValueTreePropertyMirror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier mirroredId{ "Level" };

struct ChangeCounter : public juce::ValueTree::Listener
{
    explicit ChangeCounter (juce::ValueTree t)
        : tree (std::move (t)) { tree.addListener (this); }
    ~ChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }

    juce::ValueTree tree;
    int count = 0;
};

struct MirrorTest : public ::testing::Test
{
    juce::ValueTree first{ "First" };
    juce::ValueTree second{ "Second" };
    // Members are built in declaration order, so both trees exist before the mirror is given them.
    ValueTreePropertyMirror mirror{ first, second, mirroredId };
};
} // namespace

TEST_F (MirrorTest, CopiesTheMirroredPropertyEitherWay)
{
    first.setProperty (mirroredId, 4, nullptr);
    EXPECT_EQ (second[mirroredId], juce::var (4));

    second.setProperty (mirroredId, "five", nullptr);
    EXPECT_EQ (first[mirroredId], juce::var ("five"));

    first.removeProperty (mirroredId, nullptr);
    EXPECT_TRUE (second[mirroredId].isVoid()) << "a removed property is copied as a void value";
}

TEST_F (MirrorTest, IgnoresOtherPropertiesAndNodesBelow)
{
    first.setProperty ("Other", 1, nullptr);
    EXPECT_FALSE (second.hasProperty ("Other"));

    juce::ValueTree child ("Child");
    first.appendChild (child, nullptr);
    child.setProperty (mirroredId, 9, nullptr);
    EXPECT_FALSE (second.hasProperty (mirroredId));
}

TEST_F (MirrorTest, TheSameValueChangesNothingOnTheOtherTree)
{
    second.setProperty (mirroredId, 3, nullptr);
    ChangeCounter counter (second);

    first.setProperty (mirroredId, 3, nullptr);

    EXPECT_EQ (counter.count, 0);
}

TEST_F (MirrorTest, AValueThatNeverEqualsItselfEndsAfterOneCopy)
{
    ChangeCounter firstCounter (first);
    ChangeCounter secondCounter (second);

    first.setProperty (mirroredId, std::numeric_limits<double>::quiet_NaN(), nullptr);

    EXPECT_TRUE (std::isnan (static_cast<double> (second[mirroredId])));
    // first was set once and second received one copy; had the copy echoed back to first, its
    // count would be 2 here.
    EXPECT_EQ (firstCounter.count, 1);
    EXPECT_EQ (secondCounter.count, 1);

    // Setting NaN over NaN still counts as a change on second, so it is copied once to first,
    // taking first's count from 1 to exactly 2.
    second.setProperty (mirroredId, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_EQ (firstCounter.count, 2);
}
