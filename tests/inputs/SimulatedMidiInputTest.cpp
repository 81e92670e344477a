/*
 * Exercises MIDI input backends through the MidiInputBackend interface: the simulated backend, the
 * JUCE backend, and the choice between them made at listing time. MidiInputTestHooks adds,
 * renames, removes and fails simulated inputs and injects messages into them. Tests call
 * waitUntilDelivered before reading a RecordingCallback, which shows what reached the callback and
 * on which thread. The fixture switches the process to simulated inputs before taking the backend
 * reference, and it clears all inputs on entry and exit. The virtual-source tests add ports
 * through the Bmidi layer and expect them listed after the hardware inputs.
 */
#include "MidiInputTestHooks.h"
#include "BmidiTestHooks.h"
#include "JuceMidiInputBackend.h"
#include "Bmidi.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Quorvane;

namespace
{
// Delivery arrives on another thread while the test reads, so every access takes one lock and the
// getters return copies taken under it.
class RecordingCallback final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
    {
        const juce::ScopedLock sl (lock);
        messages.add (m);
        // Thread::getCurrentThread returns null on a thread not created by juce::Thread. An empty
        // name is stored then, so messages and threadNames stay the same length and their indexes
        // match.
        threadNames.add (juce::Thread::getCurrentThread() != nullptr
                             ? juce::Thread::getCurrentThread()->getThreadName()
                             : juce::String());
    }

    juce::Array<juce::MidiMessage> getMessages() const
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    juce::StringArray getThreadNames() const
    {
        const juce::ScopedLock sl (lock);
        return threadNames;
    }

private:
    juce::CriticalSection lock;
    juce::Array<juce::MidiMessage> messages;
    juce::StringArray threadNames;
};

class SimulatedMidiInputTest : public ::testing::Test
{
protected:
    SimulatedMidiInputTest() { MidiInputTestHooks::removeAllInputs(); }
    ~SimulatedMidiInputTest() override { MidiInputTestHooks::removeAllInputs(); }

    // The comma operator runs useSimulatedInputs before MidiInputBackend::get. Because member
    // initialisers run before the constructor body, removeAllInputs there acts on the backend
    // already chosen.
    MidiInputBackend& backend = (MidiInputTestHooks::useSimulatedInputs(), MidiInputBackend::get());
};

juce::StringArray identifiersOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray ids;

    for (auto& d : devices)
        ids.add (d.identifier);

    return ids;
}
} // namespace

TEST_F (SimulatedMidiInputTest, HooksMakeTheProcessUseTheSimulatedInputs)
{
    EXPECT_EQ (backend.getBackendName(), "Simulated");
}

TEST_F (SimulatedMidiInputTest, ListsAddedInputsAndFollowsRenameAndRemoval)
{
    MidiInputTestHooks::addInput ("Keys", "hw-1");
    MidiInputTestHooks::addInput ("Pads", "hw-2");

    auto devices = backend.getAvailableDevices();
    ASSERT_TRUE (identifiersOf (devices).contains ("hw-1"));
    ASSERT_TRUE (identifiersOf (devices).contains ("hw-2"));

    EXPECT_TRUE (MidiInputTestHooks::renameInput ("hw-1", "Keys MkII"));
    // MidiDeviceInfo equality compares name and identifier, so this checks that the rename kept
    // identifier hw-1.
    EXPECT_TRUE (backend.getAvailableDevices().contains ({ "Keys MkII", "hw-1" }));

    EXPECT_TRUE (MidiInputTestHooks::removeInput ("hw-1"));
    EXPECT_FALSE (identifiersOf (backend.getAvailableDevices()).contains ("hw-1"));
    // A second removal of an identifier already gone returns false.
    EXPECT_FALSE (MidiInputTestHooks::removeInput ("hw-1"));
}

TEST_F (SimulatedMidiInputTest, DeliversOnlyWhileStartedOnTheLayersOwnThread)
{
    MidiInputTestHooks::addInput ("Keys", "hw-1");
    RecordingCallback recorder;
    auto input = backend.openDevice ("hw-1", &recorder);
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (input->getName(), "Keys");

    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    EXPECT_TRUE (recorder.getMessages().isEmpty()) << "an input that is not started delivers nothing";

    input->start();
    const juce::uint8 sysex[] = { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0xf7 };
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage (sysex, (int) sizeof (sysex)));
    // hw-2 was never added in this test. The single recorded message therefore shows that only the
    // hw-1 sysex arrived.
    MidiInputTestHooks::inject ("hw-2", juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());

    auto messages = recorder.getMessages();
    ASSERT_EQ (messages.size(), 1);
    // Size and bytes both match, so the sysex arrives whole as one message, not split.
    EXPECT_EQ (messages[0].getRawDataSize(), (int) sizeof (sysex));
    EXPECT_EQ (memcmp (messages[0].getRawData(), sysex, sizeof (sysex)), 0);
    // Callbacks run on the simulated layer's own thread, never on the test thread.
    EXPECT_EQ (recorder.getThreadNames()[0], "SimulatedMidiInput");

    input->stop();
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOff (1, 60));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    EXPECT_EQ (recorder.getMessages().size(), 1);
}

TEST_F (SimulatedMidiInputTest, AnUnpluggedInputDeliversNothingUntilItIsBack)
{
    MidiInputTestHooks::addInput ("Keys", "hw-1");
    RecordingCallback recorder;
    auto input = backend.openDevice ("hw-1", &recorder);
    ASSERT_NE (input, nullptr);
    input->start();

    // Removing the input leaves the open handle in place, so the count stays 1. Re-adding the same
    // identifier makes that handle receive again.
    MidiInputTestHooks::removeInput ("hw-1");
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    EXPECT_TRUE (recorder.getMessages().isEmpty()) << "the handle stays open but hears nothing";
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 1);

    MidiInputTestHooks::addInput ("Keys", "hw-1");
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOff (1, 60));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    ASSERT_EQ (recorder.getMessages().size(), 1);
    EXPECT_TRUE (recorder.getMessages()[0].isNoteOff());
}

TEST_F (SimulatedMidiInputTest, OpeningFailsForUnknownOrFailingInputs)
{
    RecordingCallback recorder;
    EXPECT_EQ (backend.openDevice ("nope", &recorder), nullptr);
    EXPECT_EQ (backend.openDevice ("", &recorder), nullptr);

    MidiInputTestHooks::addInput ("Keys", "hw-1");
    // A null callback is refused even for an input that exists.
    EXPECT_EQ (backend.openDevice ("hw-1", nullptr), nullptr);

    MidiInputTestHooks::setOpenFails ("hw-1", true);
    EXPECT_EQ (backend.openDevice ("hw-1", &recorder), nullptr);

    MidiInputTestHooks::setOpenFails ("hw-1", false);
    EXPECT_NE (backend.openDevice ("hw-1", &recorder), nullptr);
}

TEST_F (SimulatedMidiInputTest, ClosingWhileMessagesFlowNeverCallsAClosedCallback)
{
    MidiInputTestHooks::addInput ("Keys", "hw-1");

    // Twenty rounds of opening, flooding 50 messages and destroying at once raise the chance that
    // a delivery overlaps the close.
    for (int round = 0; round < 20; ++round)
    {
        auto recorder = std::make_unique<RecordingCallback>();
        auto input = backend.openDevice ("hw-1", recorder.get());
        input->start();

        for (int i = 0; i < 50; ++i)
            MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::controllerEvent (1, 7, i));

        // The handle is destroyed before its callback object; this is the order the test checks.
        input.reset();
        recorder.reset(); // a late call would touch freed memory (caught by sanitizers/valgrind)
    }

    // Every handle was destroyed inside the loop, so no handle for hw-1 may remain open.
    EXPECT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 0);
}

namespace
{
class VirtualSourceTest : public SimulatedMidiInputTest
{
protected:
    // Bmidi state is reset on entry and exit so ports added by one test do not appear in the next.
    VirtualSourceTest() { Bmidi::TestHooks::reset(); }
    ~VirtualSourceTest() override { Bmidi::TestHooks::reset(); }

    const juce::String appId{ "Partiscope" };

    // Returns a default MidiDeviceInfo with an empty identifier when no name matches; the
    // port-removal check relies on that.
    juce::MidiDeviceInfo findInput (const juce::String& name)
    {
        for (auto& d : backend.getAvailableDevices())
            if (d.name == name)
                return d;

        return {};
    }
};
} // namespace

TEST_F (VirtualSourceTest, ListsTheVirtualSourcesOfThePortLayerAfterTheHardwareInputs)
{
    MidiInputTestHooks::addInput ("Keys", "hw-1");
    ASSERT_EQ (BMIDI_AddPort (appId, "Partiscope Loopback", "Partiscope Loopback", nullptr), bmidiOk);
    ASSERT_EQ (BMIDI_AddPort (appId, "Quorvane Merger Port", "", nullptr), bmidiOk);

    auto devices = backend.getAvailableDevices();
    juce::StringArray names;

    for (auto& d : devices)
        names.add (d.name);

    EXPECT_EQ (names, juce::StringArray ({ "Keys", "Partiscope Loopback", "Quorvane Merger Port" }));
    // Each virtual source gets its own identifier.
    EXPECT_NE (devices[1].identifier, devices[2].identifier);

    ASSERT_EQ (BMIDI_RemovePort (appId, BMIDI_GetPortIndexByName (appId, "Quorvane Merger Port")), bmidiOk);
    EXPECT_TRUE (findInput ("Quorvane Merger Port").identifier.isEmpty());
}

TEST_F (VirtualSourceTest, AnOpenVirtualSourceDeliversWhatIsSentIntoItMessageByMessage)
{
    int index = -1;
    ASSERT_EQ (BMIDI_AddPort (appId, "Quorvane Merger Port", "", &index), bmidiOk);
    BMIDI_HANDLE_TYPE* handle = nullptr;
    ASSERT_EQ (BMIDI_Connect (appId, index, bmidiModeSendAndReceive, nullptr, nullptr, &handle), bmidiOk);

    RecordingCallback recorder;
    auto input = backend.openDevice (findInput ("Quorvane Merger Port").identifier, &recorder);
    ASSERT_NE (input, nullptr);
    input->start();

    // Sent as one packet, yet expected as separate messages. The incomplete tail is dropped and
    // the sysex arrives as 4 bytes.
    const unsigned char packet[] = { 0x90, 60, 100, 0xf0, 0x01, 0x02, 0xf7, 0xb0, 7 }; // last one cut short
    BMIDI_Send (handle, packet, (int) sizeof (packet));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());

    auto messages = recorder.getMessages();
    ASSERT_EQ (messages.size(), 2);
    EXPECT_TRUE (messages[0].isNoteOn());
    EXPECT_TRUE (messages[1].isSysEx());
    EXPECT_EQ (messages[1].getRawDataSize(), 4);
}

// Refuses an empty identifier, an unknown identifier, and a null callback for every listed input.
// On a machine without inputs the loop runs zero times.
TEST (JuceMidiInputBackendTest, RefusesWhatItCannotOpen)
{
    JuceMidiInputBackend juceInputs;
    RecordingCallback recorder;

    EXPECT_EQ (juceInputs.getBackendName(), "JUCE");
    EXPECT_EQ (juceInputs.openDevice ({}, &recorder), nullptr);
    EXPECT_EQ (juceInputs.openDevice ("no such input", &recorder), nullptr);

    for (auto& info : juceInputs.getAvailableDevices())
        EXPECT_EQ (juceInputs.openDevice (info.identifier, nullptr), nullptr);
}

TEST (MidiInputBackendChoiceTest, AMachineWhereJuceListsNoInputUsesTheSimulatedInputs)
{
    if (! JuceMidiInputBackend().getAvailableDevices().isEmpty())
        GTEST_SKIP() << "this machine has MIDI inputs";

    EXPECT_EQ (MidiInputBackend::get().getBackendName(), "Simulated");
    // Two calls return the same address, so get hands out one object for the process.
    EXPECT_EQ (&MidiInputBackend::get(), &MidiInputBackend::get()) << "one object for the process";
}

namespace
{
// The listing function returns this array, and the test assigns it before each listing, so each
// backend choice sees the new list.
juce::Array<juce::MidiDeviceInfo> pluggedInJuceInputs;

juce::Array<juce::MidiDeviceInfo> listPluggedInJuceInputs()
{
    return pluggedInJuceInputs;
}
} // namespace

TEST (MidiInputBackendChoiceTest, ChoosesAtEveryListingSoADevicePluggedInLaterAppears)
{
    // Each listing then asks this function. Passing nullptr at the end turns per-listing choice
    // off again.
    MidiInputTestHooks::chooseAtEveryListing (listPluggedInJuceInputs);
    auto& simulated = SimulatedMidiInputBackend::getInstance();
    simulated.removeAllInputs();
    simulated.addInput ("Sim Keys", "sim-1");
    auto& inputs = MidiInputBackend::get();
    RecordingCallback recorder;

    struct Case
    {
        const char* step;
        juce::Array<juce::MidiDeviceInfo> juceListing;
        const char* backend;
        const char* firstName;
        bool simulatedInputOpens;
    };

    // An empty JUCE listing selects the simulated backend, whose first input is Sim Keys. One JUCE
    // device selects JUCE, which lists USB Keys and cannot open sim-1.
    const Case cases[] = {
        { "nothing plugged in at start", {}, "Simulated", "Sim Keys", true },
        { "a device plugged in", { juce::MidiDeviceInfo ("USB Keys", "usb-1") }, "JUCE", "USB Keys", false },
        { "and unplugged again", {}, "Simulated", "Sim Keys", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        pluggedInJuceInputs = c.juceListing;

        // The listing comes first in each case because the backend is chosen at listing;
        // getBackendName and openDevice then follow that choice.
        const auto listed = inputs.getAvailableDevices();
        ASSERT_FALSE (listed.isEmpty());
        EXPECT_EQ (listed.getFirst().name, juce::String (c.firstName));
        EXPECT_EQ (inputs.getBackendName(), juce::String (c.backend));

        // An input is opened by the backend that listed last: JUCE cannot open the simulated one.
        EXPECT_EQ (inputs.openDevice ("sim-1", &recorder) != nullptr, c.simulatedInputOpens);
    }

    simulated.removeAllInputs();
    MidiInputTestHooks::chooseAtEveryListing (nullptr);
}
