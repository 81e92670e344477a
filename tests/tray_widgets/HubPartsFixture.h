#pragma once

// Fixture of the widget tests that work on the hub's own trees and MIDI parts: the input
// fixture's application over fresh trees, with the port manager, the input-device list and the
// merger built as the server builds them, and the tray's look.

#include "DeviceTestFixture.h"
#include "JuceAssertionWatch.h"
#include "MidiInputDeviceList.h"
#include "MidiMerger.h"
#include "MidiMergerProperties.h"
#include "MidiPortManager.h"
#include "WidgetTestSupport.h"

namespace traywidgetstest
{

class HubPartsTest : public inputstest::DeviceTestFixture
{
protected:
    HubPartsTest();
    ~HubPartsTest() override;

    /** Whether the hub's merger port is among the virtual sources now. */
    static bool mergerPortExists();

    /** Scans the simulated inputs now, as the list's timer would. */
    void scanInputs();

    /** Puts an application bundle of the product where the installed-product check looks;
        none is installed otherwise. */
    void installProduct (const juce::String& name);

    juce::ValueTree mergerTree() const { return appTree.getChildWithName (MidiMergerProperties::ID); }

    std::unique_ptr<Quorvane::MidiPortManager> portManager;
    std::unique_ptr<Quorvane::MidiInputDeviceList> deviceList;
    std::unique_ptr<MidiMerger> merger;

private:
    quorvanetest::JuceAssertionWatch assertionWatch;
    TrayLookScope trayLook;
};

} // namespace traywidgetstest
