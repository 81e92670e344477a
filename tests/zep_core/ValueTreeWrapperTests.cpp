/*
 * Tests the ValueTreeWrapper base class: how init picks, creates or drops a tree; how getValue
 * checks a stored value against a key's default and repairs it; how setValue and setAsync report
 * changes; and how getValueRef binds to a property. TestProperties is a minimal schema that counts
 * its init and process hooks, RecordingCallbacks adds listening and logs each key changed on its
 * own tree, and ParentRecorder is a plain JUCE listener placed on a parent tree. Each test builds
 * trees, attaches wrappers, acts, then checks tree contents and recorded counts. The async tests
 * drive the message loop with the quorvanetest helpers until the posted writes have run.
 */
#include "TestSupport.h"
#include "ValueTreeWrapper.h"

#include <limits>
#include <thread>
#include <vector>

namespace
{
// Type that init and the constructor look for: a tree or child counts as this schema's own only
// when its type equals this identifier.
const juce::Identifier testType ("TestProperties");
const juce::Identifier nameId ("Name");
const juce::Identifier levelId ("Level");
// The defaults' types choose the rule getValue applies: bool for Enabled, int 7 for Count, string
// "none" for Label.
const IdentifierWithDefaultValue enabledKey ("Enabled", true);
const IdentifierWithDefaultValue countKey ("Count", 7);
const IdentifierWithDefaultValue labelKey ("Label", "none");

/** A small schema: writes two defaults into a new tree and counts the hook calls. */
class TestProperties : public ValueTreeWrapper
{
public:
    // With createNew false the state stays invalid; with true, init gets an empty tree and
    // createIfMissing, so a fresh tree is built and filled by initValueTree.
    explicit TestProperties (bool createNew = false)
        : ValueTreeWrapper (testType, {})
    {
        if (createNew)
            init ({}, true, false);
    }

    TestProperties (const juce::ValueTree& tree)
        : ValueTreeWrapper (testType, tree) {}

    // Runs only for a newly created tree in the case table; its two writes (Name and Level) are
    // why a parent sees exactly 2 properties on the child it receives.
    void initValueTree() override
    {
        ++initCalls;
        setValue (juce::String ("fresh"), nameId, false);
        setValue (3, levelId, false);
    }

    // Counts adoptions of an existing tree; the case table expects one per adoption and none on
    // creation.
    void processValueTree() override { ++processCalls; }

    int initCalls = 0;
    int processCalls = 0;
};

/** Records every property change and redirect that reaches it, as a callbacks class does. */
class RecordingCallbacks : public TestProperties
{
public:
    explicit RecordingCallbacks (const juce::ValueTree& tree)
        : TestProperties (tree)
    {
        // Registers on state so property changes arrive here; the redirect test expects this
        // registration to follow the wrapper when init re-points it.
        startListening();
    }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override
    {
        // Keeps only changes to this wrapper's own tree, so changes to other trees reaching the
        // listener do not inflate the counts.
        if (tree == state)
            heard.push_back (key);
    }

    void valueTreeRedirected (juce::ValueTree&) override { ++redirects; }

    // Number of times key was heard; tests compare it with 0, 1 or more to tell a single report
    // from a repeated or missing one.
    int count (const juce::Identifier& key) const { return (int) std::count (heard.begin(), heard.end(), key); }

    std::vector<juce::Identifier> heard;
    int redirects = 0;
};

/** A plain JUCE listener on a parent tree: hears what happens to its children. */
struct ParentRecorder : juce::ValueTree::Listener
{
    // Captures the child's property count at the moment of adding, which shows whether defaults
    // were written before or after the append.
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override
    {
        ++childrenAdded;
        childPropertiesWhenAdded = child.getNumProperties();
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++propertyChanges; }

    int childrenAdded = 0;
    // -1 marks that no child was ever added.
    int childPropertiesWhenAdded = -1;
    int propertyChanges = 0;
};
} // namespace

//==============================================================================
TEST (ValueTreeWrapperInit, FollowsTheCaseTable)
{
    // Whether the wrapper starts with no tree or with its own tree; the second start lets
    // "unchanged" be told apart from "invalid".
    enum class Start
    {
        invalid,
        ownTree
    };

    // Shape of the tree handed to init: none, one of the schema's type, or a parent whose matching
    // child must be found or appended.
    enum class Given
    {
        invalid,
        ownType,
        parentWithTwoChildren,
        parentWithoutChild
    };

    // Result the case expects after init, checked in the switch below.
    enum class Expect
    {
        created,
        invalid,
        unchanged,
        adoptedGiven,
        adoptedFirstChild,
        appendedChild
    };

    struct Case
    {
        const char* name;
        Start start;
        Given given;
        bool createIfMissing;
        bool resetIfMissing;
        Expect expect;
    };

    // Example: "parent with two matching children" gives the children Other, Mark 1, Mark 2, and
    // init must adopt Mark 1 (index 1) without appending; resetIfMissing cases start from a tree
    // so dropping it is visible.
    const Case cases[] = {
        { "invalid tree, create", Start::invalid, Given::invalid, true, false, Expect::created },
        { "invalid tree, reset", Start::ownTree, Given::invalid, false, true, Expect::invalid },
        { "invalid tree, neither", Start::ownTree, Given::invalid, false, false, Expect::unchanged },
        { "tree of own type", Start::invalid, Given::ownType, true, false, Expect::adoptedGiven },
        { "parent with two matching children", Start::invalid, Given::parentWithTwoChildren, true, false, Expect::adoptedFirstChild },
        { "parent without child, create", Start::invalid, Given::parentWithoutChild, true, false, Expect::appendedChild },
        { "parent without child, reset", Start::ownTree, Given::parentWithoutChild, false, true, Expect::invalid },
        { "parent without child, neither", Start::ownTree, Given::parentWithoutChild, false, false, Expect::unchanged },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A fresh wrapper per case keeps the hook counters at zero before init.
        TestProperties wrapper;
        // ValueTree equality compares the shared object, so "unchanged" means the wrapper still
        // refers to this very tree.
        const juce::ValueTree before (testType);
        if (c.start == Start::ownTree)
            wrapper.state = before;

        juce::ValueTree given;
        if (c.given == Given::ownType)
            given = juce::ValueTree (testType);
        if (c.given == Given::parentWithTwoChildren || c.given == Given::parentWithoutChild)
            given = juce::ValueTree ("Parent");
        if (c.given == Given::parentWithTwoChildren)
        {
            given.appendChild (juce::ValueTree ("Other"), nullptr);
            given.appendChild (juce::ValueTree (testType).setProperty ("Mark", 1, nullptr), nullptr);
            given.appendChild (juce::ValueTree (testType).setProperty ("Mark", 2, nullptr), nullptr);
        }

        ParentRecorder parentRecorder;
        given.addListener (&parentRecorder);
        // Taken before init so any appended child shows up as a difference.
        const auto childrenBefore = given.getNumChildren();

        wrapper.init (given, c.createIfMissing, c.resetIfMissing);

        switch (c.expect)
        {
            case Expect::created:
                // ASSERT rather than EXPECT so the reads below never go to an invalid tree.
                ASSERT_TRUE (wrapper.state.isValid());
                EXPECT_EQ (wrapper.state.getType(), testType);
                // Name holding "fresh" shows initValueTree ran on the created tree.
                EXPECT_EQ (wrapper.state["Name"], juce::var ("fresh"));
                EXPECT_EQ (wrapper.initCalls, 1);
                EXPECT_EQ (wrapper.processCalls, 0);
                break;
            case Expect::invalid:
                EXPECT_FALSE (wrapper.state.isValid());
                break;
            case Expect::unchanged:
                EXPECT_EQ (wrapper.state, before);
                EXPECT_EQ (given.getNumChildren(), childrenBefore);
                break;
            case Expect::adoptedGiven:
                EXPECT_EQ (wrapper.state, given);
                EXPECT_EQ (wrapper.initCalls, 0);
                EXPECT_EQ (wrapper.processCalls, 1);
                // An adopted tree is passed to processValueTree as it is; no defaults are added.
                EXPECT_EQ (wrapper.state.getNumProperties(), 0) << "no defaults go into an adopted tree";
                break;
            case Expect::adoptedFirstChild:
                // Index 1 because index 0 is the "Other" child of a different type.
                EXPECT_EQ (wrapper.state, given.getChild (1));
                EXPECT_EQ (wrapper.state["Mark"], juce::var (1));
                EXPECT_EQ (given.getNumChildren(), childrenBefore);
                EXPECT_EQ (wrapper.processCalls, 1);
                EXPECT_EQ (wrapper.initCalls, 0);
                break;
            case Expect::appendedChild:
                ASSERT_EQ (given.getNumChildren(), 1);
                EXPECT_EQ (wrapper.state, given.getChild (0));
                EXPECT_EQ (parentRecorder.childrenAdded, 1);
                // 2 is Name plus Level; together with no property changes on the parent, this
                // shows the defaults were set before the child was appended.
                EXPECT_EQ (parentRecorder.childPropertiesWhenAdded, 2) << "defaults must be in place before the parent hears of the child";
                EXPECT_EQ (parentRecorder.propertyChanges, 0);
                break;
        }

        // Removed here because given was declared before parentRecorder and so outlives it.
        given.removeListener (&parentRecorder);
    }
}

TEST (ValueTreeWrapperInit, ConstructorAdoptsOnlyATreeOfItsOwnType)
{
    juce::ValueTree parent ("Parent");
    parent.appendChild (juce::ValueTree (testType), nullptr);

    // The parent's type differs from testType, so the constructor leaves state invalid even though
    // a matching child exists.
    EXPECT_FALSE (TestProperties (parent).state.isValid()) << "the constructor must not search children";
    EXPECT_FALSE (TestProperties (juce::ValueTree()).state.isValid());

    const juce::ValueTree own (testType);
    // The same shared object is kept, not a copy of its contents.
    EXPECT_EQ (TestProperties (own).state, own);
}

TEST (ValueTreeWrapperInit, RePointingAListeningWrapperReportsARedirect)
{
    // Starts listening with an invalid tree, so the later init is a change of tree.
    RecordingCallbacks callbacks{ juce::ValueTree() };
    EXPECT_EQ (callbacks.redirects, 0);

    juce::ValueTree runtime (testType);
    // A tree of its own type is adopted even with both flags false, and the listening wrapper gets
    // exactly one redirect.
    callbacks.init (runtime, false, false);
    EXPECT_EQ (callbacks.redirects, 1);

    runtime.setProperty (nameId, "changed", nullptr);
    // One report after the redirect shows the listener now sits on the new tree.
    EXPECT_EQ (callbacks.count (nameId), 1) << "the listener registration must move with the handle";
}

TEST (ValueTreeWrapperInit, CopySharesTheTreeButDoesNotListen)
{
    juce::ValueTree tree (testType);
    RecordingCallbacks original (tree);
    // Cleared on the original so the copy can be checked for carrying this setting over.
    original.notifyOnlyOnChange = false;

    {
        const RecordingCallbacks& source = original;
        // Casting to the base reference selects TestProperties' copy constructor, copying only the
        // wrapper part.
        TestProperties copy (static_cast<const TestProperties&> (source));
        EXPECT_EQ (copy.state, tree);
        EXPECT_FALSE (copy.notifyOnlyOnChange);
        // The copy shares the tree and the flag but is not registered as a listener.
        EXPECT_FALSE (copy.listening);
    }

    // Written after the copy's scope has ended; the original still hearing it means the copy's
    // destruction left its registration alone.
    tree.setProperty (nameId, "after copy died", nullptr);
    EXPECT_EQ (original.count (nameId), 1) << "destroying a copy must not unregister the original";
}

//==============================================================================
TEST (ValueTreeWrapperGetValue, AppliesTheCompatibilityRules)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        juce::var defaultValue;
        bool compatible;
    };

    // A non-empty binary value for the binary rows.
    juce::MemoryBlock block ("ab", 2);
    juce::Array<juce::var> list{ 1, 2 };

    // Rules shown by the rows: any number satisfies a numeric default; a bool default takes a bool
    // or a plain int of 0 or 1 only (not int64, double or string); a bool satisfies the int
    // default 0 but not 5; void and undefined are not compatible; arrays and binary blocks match
    // only their own kind.
    const Case cases[] = {
        { "double satisfies int", 2.5, 7, true },
        { "int64 satisfies double", juce::int64 (1) << 40, 0.5, true },
        { "int 1 satisfies bool", 1, true, true },
        { "int 0 satisfies bool", 0, false, true },
        { "bool satisfies int 0", true, 0, true },
        { "int 2 does not satisfy bool", 2, true, false },
        { "string true does not satisfy bool", "true", true, false },
        { "int64 1 is not bool-like", juce::int64 (1), true, false },
        { "double 1 is not bool-like", 1.0, true, false },
        { "bool does not satisfy int 5", true, 5, false },
        { "string satisfies string", "x", "y", true },
        { "void is present but repaired", juce::var(), "y", false },
        { "undefined differs from void", juce::var::undefined(), juce::var(), false },
        { "array satisfies array", juce::var (list), juce::var (juce::Array<juce::var>()), true },
        { "array does not satisfy string", juce::var (list), "y", false },
        { "binary satisfies binary", juce::var (block), juce::var (juce::MemoryBlock()), true },
        { "binary does not satisfy array", juce::var (block), juce::var (list), false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ValueTreeWrapper::isCompatible (c.stored, c.defaultValue), c.compatible);

        // A new tree per case, so the stored value is the only property present.
        TestProperties wrapper{ juce::ValueTree (testType) };
        const juce::Identifier key ("Key");
        wrapper.state.setProperty (key, c.stored, nullptr);

        // The default is built from the row, so each rule is tested through the same read path.
        const auto read = wrapper.getValue<juce::var> ({ key, c.defaultValue });
        // A compatible value is returned unchanged; an incompatible one is replaced by the default
        // both in the result and in the tree.
        const auto& expected = c.compatible ? c.stored : c.defaultValue;
        // equalsWithSameType makes int 1 and bool true differ, so a converted result fails here.
        EXPECT_TRUE (read.equalsWithSameType (expected)) << read.toString();
        EXPECT_TRUE (wrapper.state[key].equalsWithSameType (expected)) << "tree holds " << wrapper.state[key].toString();
    }
}

TEST (ValueTreeWrapperGetValue, RepairIsHeardByEveryListenerAndCompatibleReadsWriteNothing)
{
    juce::ValueTree tree (testType);
    RecordingCallbacks reader (tree), other (tree);

    // Written directly so that both wrappers' logs can be cleared before the read under test.
    tree.setProperty (enabledKey.id, 1, nullptr);
    reader.heard.clear();
    other.heard.clear();

    // Int 1 is accepted for a bool default, so the read returns true and leaves the int in place
    // without any change message.
    EXPECT_TRUE (reader.getValue<bool> (enabledKey));
    EXPECT_TRUE (reader.heard.empty()) << "int 1 is a valid bool; nothing is written";
    EXPECT_TRUE (tree[enabledKey.id].isInt());

    // 2 is not bool-like, so the read writes the default true, and the stored type becomes bool.
    tree.setProperty (enabledKey.id, 2, nullptr);
    reader.heard.clear();
    EXPECT_TRUE (reader.getValue<bool> (enabledKey));
    EXPECT_TRUE (tree[enabledKey.id].isBool());

    // A missing key is repaired with the default 7, and that write reaches the reading wrapper as
    // well as the other one.
    tree.removeProperty (countKey.id, nullptr);
    reader.heard.clear();
    other.heard.clear();
    EXPECT_EQ (reader.getValue<int> (countKey), 7);
    EXPECT_EQ (reader.count (countKey.id), 1) << "the reader itself hears of the repair";
    EXPECT_EQ (other.count (countKey.id), 1);
}

TEST (ValueTreeWrapperGetValue, ADoubleWithNoIntegerValueReadsAsTheDefault)
{
    struct Case
    {
        const char* name;
        double stored;
        int expectedInt;
        juce::int64 expectedInt64;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // An int64 default makes the same stored double go through the int64 range rules.
    const IdentifierWithDefaultValue wideKey ("Wide", juce::int64 (-5));

    // A finite double is cut toward zero and kept if it fits the target type, else the default is
    // used: -2147483648.9 becomes INT_MIN, -2147483649.0 fits only int64, and 2^63 is one past
    // int64's top; NaN and infinities give the default.
    const Case cases[] = {
        { "not a number", nan, 7, -5 },
        { "infinity", inf, 7, -5 },
        { "minus infinity", -inf, 7, -5 },
        { "far beyond both", 1.0e300, 7, -5 },
        { "far below both", -1.0e300, 7, -5 },
        { "beyond int, within int64", 3.0e9, 7, 3000000000 },
        { "just below int's floor", -2147483649.0, 7, -2147483649LL },
        { "int's lowest", -2147483648.9, -2147483647 - 1, -2147483648LL },
        { "int64's top is beyond it", 9223372036854775808.0, 7, -5 },
        { "a fraction is cut", -42.9, -42, -42 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProperties wrapper{ juce::ValueTree (testType) };
        wrapper.state.setProperty (countKey.id, c.stored, nullptr);
        wrapper.state.setProperty (wideKey.id, c.stored, nullptr);

        EXPECT_EQ (wrapper.getValue<int> (countKey), c.expectedInt);
        EXPECT_EQ (wrapper.getValue<juce::int64> (wideKey), c.expectedInt64);
        // Any number satisfies a numeric default, so the read converts its result only and the
        // tree keeps the double.
        EXPECT_TRUE (wrapper.state[countKey.id].isDouble()) << "a number satisfies a number: nothing is written";
    }
}

TEST (ValueTreeWrapperSetAsync, AStoredDoubleWithNoIntegerValueIsNeverTheSameValue)
{
    // On common hardware a cast of such a double gives the lowest integer: a write of exactly
    // that value must still count as a change, reported once, not as an unchanged key that is
    // reported a second time.
    for (auto stored : { std::numeric_limits<double>::quiet_NaN(), 1.0e300 })
    {
        SCOPED_TRACE (stored);
        juce::ValueTree tree (testType);
        RecordingCallbacks writer (tree), other (tree);
        // NaN or 1e300 is stored under both keys, values whose cast could coincide with the
        // minimum integers written below.
        tree.setProperty (levelId, stored, nullptr);
        tree.setProperty (nameId, stored, nullptr);
        other.heard.clear();

        // Writes INT_MIN to Level and INT64_MIN to Name; each must count as a change because the
        // stored double has no integer value.
        writer.setAsync (std::numeric_limits<int>::min(), levelId, false);
        writer.setAsync (std::numeric_limits<juce::int64>::min(), nameId, false);
        // Gives the posted writes 50 ms of message loop to run.
        quorvanetest::runMessageLoopFor (50);

        EXPECT_EQ (other.count (levelId), 1);
        EXPECT_EQ (other.count (nameId), 1);
        EXPECT_EQ ((int) tree[levelId], std::numeric_limits<int>::min());
        // Name becoming int64 shows the write replaced the double instead of being skipped as
        // equal.
        EXPECT_TRUE (tree[nameId].isInt64());
    }
}

TEST (ValueTreeWrapperGetValue, WithoutATreeReturnsTheDefaultAndTouchesNothing)
{
    TestProperties wrapper;
    EXPECT_EQ (wrapper.getValue<int> (countKey), 7);
    EXPECT_EQ (wrapper.getValue<juce::String> (labelKey), "none");
    // Without a tree, getValueRef yields a Value holding void rather than creating a property.
    EXPECT_TRUE (wrapper.getValueRef (countKey).getValue().isVoid());
}

//==============================================================================
TEST (ValueTreeWrapperSetValue, NotifySelfFalseSkipsOnlyTheWriter)
{
    // The wrapped tree is a child so the parent listener can see property changes bubble up.
    juce::ValueTree parent ("Parent");
    juce::ValueTree tree (testType);
    parent.appendChild (tree, nullptr);

    RecordingCallbacks writer (tree), other (tree);
    ParentRecorder parentRecorder;
    parent.addListener (&parentRecorder);

    // notifySelf false hides the change only from the writer; the other wrapper and the parent
    // still hear it.
    writer.setValue (juce::String ("quiet"), nameId, false);
    EXPECT_EQ (writer.count (nameId), 0);
    EXPECT_EQ (other.count (nameId), 1);
    EXPECT_EQ (parentRecorder.propertyChanges, 1);

    writer.setValue (juce::String ("loud"), nameId, true);
    EXPECT_EQ (writer.count (nameId), 1);
    EXPECT_EQ (other.count (nameId), 2);

    parent.removeListener (&parentRecorder);
}

TEST (ValueTreeWrapperSetValue, UnchangedValueIsReportedOnlyWhenNotifyOnlyOnChangeIsCleared)
{
    juce::ValueTree tree (testType);
    RecordingCallbacks writer (tree), other (tree);

    // The first write is a real change, heard only by other; the repeat of 4 with notifySelf true
    // sends nothing, so the writer's count stays 0.
    writer.setValue (4, levelId, false);
    writer.setValue (4, levelId, true);
    EXPECT_EQ (writer.count (levelId), 0) << "an unchanged write sends nothing";
    EXPECT_EQ (other.count (levelId), 1);

    // With notifyOnlyOnChange cleared, an unchanged write still sends a message, and that message
    // also reaches the writer despite notifySelf false.
    writer.notifyOnlyOnChange = false;
    writer.setValue (4, levelId, false);
    EXPECT_EQ (writer.count (levelId), 1) << "a forced change message reaches the writer as well";
    EXPECT_EQ (other.count (levelId), 2);

    // 5 differs from 4, so this is an ordinary change and the notifySelf false rule applies again.
    writer.setValue (5, levelId, false);
    EXPECT_EQ (writer.count (levelId), 1) << "a real change with notifySelf false still skips the writer";
    EXPECT_EQ (other.count (levelId), 3);
}

TEST (ValueTreeWrapperSetValue, TypeOnlyChangeIsAChangeAndTypesAreStoredAsSpecified)
{
    juce::ValueTree tree (testType);
    RecordingCallbacks writer (tree), other (tree);

    // Tree holds bool true; writing int 1 counts as a change because only the type differs, and
    // the int type is stored.
    tree.setProperty (enabledKey.id, true, nullptr);
    other.heard.clear();
    writer.setValue (1, enabledKey, true);
    EXPECT_EQ (other.count (enabledKey.id), 1);
    EXPECT_TRUE (tree[enabledKey.id].isInt());

    // Each value keeps its own type: int64 stays int64, float is stored as double, and a C string
    // as a string.
    writer.setValue ((juce::int64) 5, "Big", true);
    EXPECT_TRUE (tree["Big"].isInt64());
    writer.setValue (0.25f, "Ratio", true);
    EXPECT_TRUE (tree["Ratio"].isDouble());
    writer.setValue ("text", "Text", true);
    EXPECT_TRUE (tree["Text"].isString());
}

TEST (ValueTreeWrapperSetValue, WithoutATreeWritesNothing)
{
    TestProperties wrapper;
    wrapper.notifyOnlyOnChange = false;
    // Neither the synchronous nor the posted write creates a tree when state is invalid.
    wrapper.setValue (1, levelId, true);
    wrapper.setAsync (1, levelId, false);
    EXPECT_FALSE (wrapper.state.isValid());
}

//==============================================================================
TEST (ValueTreeWrapperSetAsync, UnchangedValueReachesEveryListenerAfterTheCallReturns)
{
    juce::ValueTree tree (testType);
    RecordingCallbacks writer (tree), other (tree);
    // Level already holds 4, so the write below is an unchanged value.
    tree.setProperty (levelId, 4, nullptr);
    writer.heard.clear();
    other.heard.clear();

    // onlyIfChanged false forces a report for the unchanged value.
    writer.setAsync (4, levelId, false);
    // Checked right after the call returns: the message-thread test still sees nothing, since the
    // write is posted.
    EXPECT_TRUE (other.heard.empty()) << "setAsync is posted even on the message thread";

    // Pumps the loop for up to 2000 ms until the posted write has been reported.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return other.count (levelId) == 1; },
                                                    2000));
    // Unlike setValue with notifySelf false, the posted write also reaches the writing wrapper.
    EXPECT_EQ (writer.count (levelId), 1);

    // onlyIfChanged true with the value still 4 sends nothing, checked after a 50 ms pump.
    writer.setAsync (4, levelId, true);
    quorvanetest::runMessageLoopFor (50);
    EXPECT_EQ (other.count (levelId), 1) << "onlyIfChanged true: an unchanged value is not reported";
}

TEST (ValueTreeWrapperSetAsync, IsAppliedAfterTheWrapperIsGoneInPostingOrderFromAnyThread)
{
    juce::ValueTree tree (testType);
    RecordingCallbacks observer (tree);

    {
        // Heap-allocated so it can be destroyed at the block's end, before the loop runs any of
        // its posted writes.
        auto writer = std::make_unique<TestProperties> (tree);
        std::thread poster ([&]
                            {
                                for (int i = 1; i <= 100; ++i)
                                    writer->setAsync (i, levelId, false);
                                // Enabled is posted last, so once it is heard, every earlier Level
                                // write has been applied if posting order holds.
                                writer->setAsync (true, enabledKey, false); });
        poster.join();
    }

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return observer.count (enabledKey.id) == 1; },
                                                    2000));
    // The final value is 100 and every one of the 100 distinct values produced its own report.
    EXPECT_EQ ((int) tree[levelId], 100);
    EXPECT_EQ (observer.count (levelId), 100);
}

//==============================================================================
TEST (ValueTreeWrapperGetValueRef, WritesTheDefaultOverVoidOrUndefinedAndBindsToTheProperty)
{
    struct Case
    {
        const char* name;
        bool present;
        juce::var stored;
        juce::var expected;
    };

    // Missing, void and undefined all get the default 7 written; a string of the wrong type is
    // kept, since getValueRef does not apply the compatibility rules.
    const Case cases[] = {
        { "missing", false, {}, 7 },
        { "void", true, juce::var(), 7 },
        { "undefined", true, juce::var::undefined(), 7 },
        { "wrong type is kept", true, "text", "text" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree (testType);
        if (c.present)
            tree.setProperty (countKey.id, c.stored, nullptr);

        TestProperties wrapper (tree);
        auto value = wrapper.getValueRef (countKey);
        EXPECT_TRUE (value.getValue().equalsWithSameType (c.expected));

        // Assigning to the returned Value writes through to the tree property.
        value = 42;
        EXPECT_EQ ((int) tree[countKey.id], 42) << "the value must be bound to the property";
    }
}
