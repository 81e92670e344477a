/*
 * Builds the input tests' setup in order: the simulated inputs are emptied and the virtual-port
 * kit is reset, then the ZepApp and the QuorvaneApp are built over the fixture's trees. Teardown
 * removes the inputs and waits for their delivery, then destroys the app and then the ZepApp, the
 * reverse of construction.
 */
#include "DeviceTestFixture.h"

#include "ZepApp.h"

namespace inputstest
{

DeviceTestFixture::DeviceTestFixture()
{
    Quorvane::MidiInputTestHooks::useSimulatedInputs();
    Quorvane::MidiInputTestHooks::removeAllInputs();
    Bmidi::TestHooks::reset();

    zepApp = std::make_unique<Zepsonic::ZepApp> (Zepsonic::ZepApp::noMainWindow, juce::ValueTree ("RuntimeProperties"),
                                                 juce::ValueTree ("AppProperties"), "QuorvaneTests", "InputTests",
                                                 "0.0.1");
    app = makeApp();
}

DeviceTestFixture::~DeviceTestFixture()
{
    Quorvane::MidiInputTestHooks::removeAllInputs();
    Quorvane::MidiInputTestHooks::waitUntilDelivered();
    app.reset();
    zepApp.reset();
}

std::unique_ptr<Quorvane::QuorvaneApp> DeviceTestFixture::makeApp()
{
    return std::make_unique<Quorvane::QuorvaneApp> (*zepApp, runtimeTree, appTree);
}

} // namespace inputstest
