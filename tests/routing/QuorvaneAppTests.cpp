// The MIDI application base: its trees, its description, its router thread and whether
// processor changes are safe.

#include "RoutingTestFixture.h"

#include <thread>

#if JUCE_LINUX
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace routingtest;
using Quorvane::MidiRouter;

namespace
{
class PropertyOrderListener : public juce::ValueTree::Listener
{
public:
    // Keys are appended in the order the writes are heard, so a test checks their order as well as
    // which keys were written.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& key) override { keys.add (key.toString()); }
    juce::StringArray keys;
};
} // namespace

class QuorvaneAppTest : public RouterTest
{
protected:
    /** Proof that a running router cycles: a message handed over from another thread arrives. */
    bool deliversAMessageFromAnotherThread (Quorvane::QuorvaneApp& router)
    {
        // A fresh connector on the given router, recording into the fixture's shared record. The
        // producer is joined at once, so only the router's own cycle can deliver the message.
        RecordingConnector target (router, recording, "target");
        std::thread producer ([&]
                              { router.sendMessage (&target, noteOn (60), MidiRouter::input); });
        producer.join();

        return quorvanetest::runMessageLoopUntil ([&]
                                                  { return recording.size() >= 1; },
                                                  5000);
    }
};

TEST_F (QuorvaneAppTest, DescriptionIsWrittenOnlyWhenANameIsGiven)
{
    struct Case
    {
        const char* name;
        Quorvane::ProjectInfoInit info;
        juce::StringArray writtenKeys;
    };

    // A non-empty name is what decides: the first case gives every other value and still writes
    // nothing, while the named case writes all four keys.
    const Case cases[] = {
        { "no name, other values given", { "", "Maker", "2.0.1", 201 }, {} },
        { "all empty", {}, {} },
        { "named", { "Tool", "Maker", "2.0.1", 201 }, { "AppName", "CompanyName", "VersionString", "VersionInt" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree runtime ("RuntimeProperties"), tree ("AppProperties");
        PropertyOrderListener heard;
        tree.addListener (&heard);

        {
            Quorvane::QuorvaneApp other (*zepApp, runtime, tree, c.info);
            EXPECT_EQ (heard.keys, c.writtenKeys) << "other listeners hear each write, in order";
        }

        // The written properties stay in the tree after the application object is destroyed.
        EXPECT_EQ (tree.getNumProperties(), c.writtenKeys.size());

        if (!c.writtenKeys.isEmpty())
        {
            EXPECT_EQ (tree["AppName"].toString(), "Tool");
            EXPECT_EQ (tree["CompanyName"].toString(), "Maker");
            EXPECT_EQ (tree["VersionString"].toString(), "2.0.1");
            EXPECT_EQ ((int) tree["VersionInt"], 201);
        }

        tree.removeListener (&heard);
    }
}

TEST_F (QuorvaneAppTest, AdoptsOnlyTreesOfItsSchemasTypes)
{
    EXPECT_EQ (app->runtime.state, runtimeTree);
    EXPECT_EQ (app->appProperties.state, appTree);

    // The wrong-typed runtime tree holds a child of the right type; that child must not be
    // searched for or adopted in its place.
    juce::ValueTree wrongRuntime ("SomethingElse"), wrongApp ("AlsoWrong");
    wrongRuntime.appendChild (juce::ValueTree ("RuntimeProperties"), nullptr);
    Quorvane::QuorvaneApp other (*zepApp, wrongRuntime, wrongApp, {});

    EXPECT_FALSE (other.runtime.state.isValid());
    EXPECT_FALSE (other.appProperties.state.isValid());
    EXPECT_EQ (wrongRuntime.getNumChildren(), 1) << "nothing is created";
}

TEST_F (QuorvaneAppTest, IsItsOwnRouterAndRunsTheRouterThreadOnceBuilt)
{
    Quorvane::QuorvaneApp other (*zepApp, runtimeTree, appTree, {});

    EXPECT_EQ (&other.getMidiRouter(), static_cast<MidiRouter*> (&other));
    EXPECT_FALSE (other.isThreadRunning()) << "not while the object that owns the thread is still being built";
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return other.isThreadRunning(); }))
        << "realtime when allowed, otherwise at normal priority";
    EXPECT_EQ (other.getThreadName(), "MidiRouter");

    EXPECT_TRUE (deliversAMessageFromAnotherThread (other));
}

TEST_F (QuorvaneAppTest, ProcessorChangesWaitForMessagesOnTheirWay)
{
    auto& target = addConnector ("target");
    EXPECT_TRUE (app->areProcessorChangesAllowed()) << "idle router, no main processor";

    std::thread producer ([&]
                          { app->sendMessage (&target, noteOn (60), MidiRouter::input); });
    producer.join();
    EXPECT_FALSE (app->areProcessorChangesAllowed()) << "a message waits in the ring";

    app->runOneCycleAt (now);
    EXPECT_TRUE (app->areProcessorChangesAllowed());

    onRouterThread ([&]
                    { app->sendMessage (&target, noteOff (60, 1, 2.0), MidiRouter::input); });
    EXPECT_FALSE (app->areProcessorChangesAllowed()) << "a message waits in the wheel";

    cycleAfter (2.0);
    // A 2 ms delay goes to bucket 2; after 2 ms that bucket is the current position but not yet
    // delivered, so changes stay blocked for one more millisecond.
    EXPECT_FALSE (app->areProcessorChangesAllowed()) << "bucket 2 is due once the wheel passes it";
    cycleAfter (1.0);
    EXPECT_TRUE (app->areProcessorChangesAllowed());
}

TEST_F (QuorvaneAppTest, ProcessorChangesWaitForSoundingNotesAndTheSustainPedalOfTheMainProcessor)
{
    auto& main = addConnector ("main");
    app->mainProcessor = &main;

    struct Step
    {
        const char* name;
        QuorvaneMessage message;
        bool allowed;
    };

    // The steps run in order on one main processor: pedal down blocks changes until pedal up, and
    // a note-on blocks them until its note-off.
    const Step steps[] = {
        { "pedal down, no note", sustain (true), false },
        { "pedal up", sustain (false), true },
        { "note sounding", noteOn (60), false },
        { "note released", noteOff (60), true },
    };

    for (auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        auto m = s.message;
        main.processInputInternal (m, true);
        EXPECT_EQ (app->areProcessorChangesAllowed(), s.allowed);
    }

    // A note sounding only in the output monitor counts as well.
    auto outputOnly = noteOn (62);
    main.processOutputInternal (outputOnly, true);
    EXPECT_FALSE (app->areProcessorChangesAllowed());

    // Clearing the fixture's connectors destroys the main connector while the router still points
    // to it.
    connectors.clear();
    EXPECT_TRUE (app->areProcessorChangesAllowed()) << "a destroyed main processor is not consulted";
}

#if JUCE_LINUX
namespace
{
/** Takes away this process's right to realtime scheduling: no realtime priority limit and,
    when running as root, no CAP_SYS_NICE. Each test runs in its own process under ctest. */
bool refuseRealtimeScheduling()
{
    // A soft and hard limit of zero on realtime priority leaves the process unable to raise itself
    // to any realtime priority.
    const rlimit noRealtime{ 0, 0 };

    if (setrlimit (RLIMIT_RTPRIO, &noRealtime) != 0)
        return false;

    // Version 3 capability sets span two 32-bit words, so the bit for CAP_SYS_NICE is found in
    // word CAP_SYS_NICE / 32, at bit CAP_SYS_NICE % 32.
    __user_cap_header_struct header{ _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2]{};

    if (syscall (SYS_capget, &header, data) != 0)
        return false;

    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    // Removing the bit from the permitted set as well as the effective one keeps the process from
    // taking the capability back.
    data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall (SYS_capset, &header, data) == 0;
}
} // namespace

TEST_F (QuorvaneAppTest, RouterRunsAtNormalPriorityWhenRealtimeIsRefused)
{
    ASSERT_TRUE (refuseRealtimeScheduling());

    Quorvane::QuorvaneApp other (*zepApp, runtimeTree, appTree, {});

    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return other.isThreadRunning(); }));
    // The thread still starts, only not as realtime, and it must still cycle and deliver.
    EXPECT_FALSE (other.isRealtime());

    EXPECT_TRUE (deliversAMessageFromAnotherThread (other));
}
#endif
