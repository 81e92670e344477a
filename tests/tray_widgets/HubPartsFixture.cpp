/*
 * Builds and tears down the hub parts for widget tests. The constructor points the product install
 * roots into the temporary home, builds the port manager, the input-device list and the merger in
 * that order, then lets the message loop run. The destructor destroys them in reverse and restores
 * the install roots.
 */
#include "HubPartsFixture.h"

#include "MidiDeviceScanner.h"
#include "Product.h"
#include "QuorvanePortNames.h"

namespace traywidgetstest
{
namespace
{
    // The server's patterns: numbered ports are not listed, the loopback port is listed hidden.
    const juce::String excludePattern ("(Partiscope|Quorvane)\\sPort\\s\\d+");
    // \s* allows no space, so "PartiscopeLoopback" is hidden as well as "Quorvane Loopback". The
    // exclude pattern needs exactly one whitespace before and after "Port" plus digits, e.g.
    // "Quorvane Port 12".
    const juce::String hidePattern ("(Partiscope|Quorvane)\\s*Loopback");
} // namespace

HubPartsTest::HubPartsTest()
{
    // The system root is the "system" folder inside the temp home, and the user root is the home
    // itself; installProduct creates bundles under the first.
    Quorvane::Product::setInstallRoots (tempHome.getHome().getChildFile ("system"), tempHome.getHome());

    portManager = std::make_unique<Quorvane::MidiPortManager> (appTree, nullptr);
    // false and the two patterns mirror the server's construction, so listing and hiding match
    // what the tray would see.
    deviceList = std::make_unique<Quorvane::MidiInputDeviceList> (*app, false, excludePattern, hidePattern);
    merger = std::make_unique<MidiMerger> (*app, *portManager);
    // Lets messages posted during construction be handled before a test body runs.
    quorvanetest::runMessageLoopFor (30);
}

HubPartsTest::~HubPartsTest()
{
    // The merger goes first because it was built from the port manager; the parts are released in
    // reverse order of creation.
    merger.reset();
    deviceList.reset();
    portManager.reset();
    Quorvane::Product::resetInstallRoots();
}

void HubPartsTest::installProduct (const juce::String& name)
{
    // Only the directory "<name>.app" under system/Applications is created, which is what the
    // installed-product check looks for.
    tempHome.getHome().getChildFile ("system/Applications").getChildFile (name + ".app").createDirectory();
}

bool HubPartsTest::mergerPortExists()
{
    // Reads the simulated MIDI layer's current source names, so the answer reflects the state at
    // the moment of the call.
    return Bmidi::TestHooks::getSourceNames().contains (Quorvane::MergerDeviceName);
}

void HubPartsTest::scanInputs()
{
    deviceList->getScanner().scanDevices();
}

} // namespace traywidgetstest
