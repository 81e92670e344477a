/*
 * Drives a MidiProcessor through the runtime tree it inherits from the device test fixture, and
 * checks which simulated inputs it opens. Each test adds inputs and writes a semicolon-separated
 * list of needed names into the runtime tree. It then checks the open and started handle counts
 * kept by MidiInputTestHooks, the name lists the processor returns, and the texts passed to its
 * two callbacks. The fixture appends the client-list child before it constructs the processor, and
 * it destroys the processor in its own destructor.
 */
#include "ConnectionProperties.h"
#include "DeviceTestFixture.h"
#include "MidiProcessor.h"
#include "ServerRuntimeProperties.h"

#include <gtest/gtest.h>

using namespace Quorvane;

namespace
{
class MidiProcessorTest : public inputstest::DeviceTestFixture
{
protected:
    MidiProcessorTest()
    {
        // The client-list node exists before the processor is made; the client-count test adds and
        // removes children of this node only.
        runtimeTree.appendChild (juce::ValueTree (ClientListProperties::ID), nullptr);
        processor = std::make_unique<MidiProcessor> (*app);
        // Both lambdas capture this and append to fixture fields. An error is stored as "name:
        // text", and a report is joined with commas, so {"Keys","Pads"} is stored as "Keys,Pads".
        processor->onDeviceStartError = [this] (const juce::String& name, const juce::String& text)
        { errors.add (name + ": " + text); };
        processor->onOpenedDevicesChanged = [this] (const juce::StringArray& names)
        { openedReports.add (names.joinIntoString (",")); };
    }

    // The processor is destroyed in the destructor body, before errors and openedReports are
    // destroyed, so the lambdas capturing this never outlive the arrays they append to.
    ~MidiProcessorTest() override { processor.reset(); }

    void need (const juce::String& names)
    {
        // Tests check handles right after this call without running a message loop, so they expect
        // the processor to react synchronously to this property change.
        runtimeTree.setProperty (ServerRuntimeProperties::CurrentlyNeededInputDevicesId, names, nullptr);
    }

    juce::ValueTree clientList() { return runtimeTree.getChildWithName (ClientListProperties::ID); }

    std::unique_ptr<MidiProcessor> processor;
    juce::StringArray errors;
    juce::StringArray openedReports;
};
} // namespace

TEST_F (MidiProcessorTest, OpensNothingUntilInputsAreNeeded)
{
    addInput ("Keys", "hw-1");
    quorvanetest::runMessageLoopFor (20);

    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 0);
    EXPECT_TRUE (processor->getOpenedDeviceNames().isEmpty());
    EXPECT_EQ (processor->getAddress(), QuorvaneAddressBook::PartiscopeProcessor);
}

TEST_F (MidiProcessorTest, OpensNeededInputsByNameOnceAndClosesThemWhenNoLongerNeeded)
{
    addInput ("Keys", "hw-1");
    addInput ("Pads", "hw-2");

    need ("Keys;Pads");
    EXPECT_EQ (MidiInputTestHooks::getNumStartedHandles ("hw-1"), 1);
    EXPECT_EQ (MidiInputTestHooks::getNumStartedHandles ("hw-2"), 1);
    EXPECT_EQ (openedReports, juce::StringArray ({ "Keys,Pads" }));

    // The same names in another order keep one handle and add no report, so order alone neither
    // reopens nor reports.
    need ("Pads;Keys");
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 1) << "an open input is not opened again";
    EXPECT_EQ (openedReports.size(), 1);

    // Dropping Keys closes its handle, yet getOpenedDeviceNames still lists it. Open inputs and
    // the names ever opened are kept apart.
    need ("Pads");
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 0);
    EXPECT_EQ (processor->getOpenInputNames(), juce::StringArray ({ "Pads" }));
    EXPECT_EQ (processor->getOpenedDeviceNames(), juce::StringArray ({ "Keys", "Pads" })) << "names are kept";
    EXPECT_EQ (openedReports.size(), 1) << "an unchanged name list is not reported";

    need ("Pads;Keys");
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 1);
    EXPECT_EQ (openedReports.size(), 1) << "reopening a known name leaves the names as they were";
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (MidiProcessorTest, AnOpeningPassListsTheInputsOnceSoNamesAndIdentifiersCannotDrift)
{
    addInput ("Keys", "hw-1");
    addInput ("Pads", "hw-2");
    addInput ("Drums", "hw-3");

    const auto before = MidiInputTestHooks::getNumListings();
    // Missing was never added. The listing counter still rises by exactly one for the whole pass,
    // however many names are needed.
    need ("Drums;Keys;Pads;Missing");

    EXPECT_EQ (MidiInputTestHooks::getNumListings() - before, 1);
    EXPECT_EQ (MidiInputTestHooks::getNumStartedHandles ("hw-1"), 1);
    EXPECT_EQ (MidiInputTestHooks::getNumStartedHandles ("hw-2"), 1);
    EXPECT_EQ (MidiInputTestHooks::getNumStartedHandles ("hw-3"), 1);
    EXPECT_EQ (processor->getOpenInputNames(), juce::StringArray ({ "Drums", "Keys", "Pads" }));
}

TEST_F (MidiProcessorTest, ReportsInputsThatCannotBeOpened)
{
    addInput ("Broken", "hw-3");
    MidiInputTestHooks::setOpenFails ("hw-3", true);

    need ("Missing;Broken");

    // An unknown input and a failing one produce the same error text, and errors follow the order
    // of the need list.
    EXPECT_EQ (errors, juce::StringArray ({ "Missing: Midi Device Start error openDevice () failed",
                                            "Broken: Midi Device Start error openDevice () failed" }));
    EXPECT_TRUE (processor->getOpenedDeviceNames().isEmpty());
    EXPECT_TRUE (openedReports.isEmpty());
}

TEST_F (MidiProcessorTest, MessagesFromAnOpenedInputGoNowhere)
{
    addInput ("Keys", "hw-1");
    need ("Keys");

    // An XML snapshot of the whole tree; equality after delivery shows the incoming messages set
    // no property.
    const auto before = runtimeTree.toXmlString();
    const juce::uint8 sysex[] = { 0xf0, 0x01, 0xf7 };
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage (sysex, 3));
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    quorvanetest::runMessageLoopFor (20);

    EXPECT_EQ (runtimeTree.toXmlString(), before);
    QuorvaneMessage m;
    EXPECT_FALSE (processor->processInput (m));
}

TEST_F (MidiProcessorTest, KeepsOneWrapperPerClientTreeOfTheClientList)
{
    ConnectionProperties first (true), second (true);

    clientList().appendChild (first.state, nullptr);
    clientList().appendChild (second.state, nullptr);
    EXPECT_EQ (processor->getNumClients(), 2);

    // A connection tree appended directly under the runtime tree, not under the client list, must
    // leave the count at 2.
    runtimeTree.appendChild (ConnectionProperties (true).state, nullptr);
    EXPECT_EQ (processor->getNumClients(), 2) << "only the client list counts";

    clientList().removeChild (first.state, nullptr);
    EXPECT_EQ (processor->getNumClients(), 1);

    clientList().removeChild (second.state, nullptr);
    EXPECT_EQ (processor->getNumClients(), 0);
}
