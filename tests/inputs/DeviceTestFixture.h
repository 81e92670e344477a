#pragma once

// Shared fixture of the input tests: a temporary HOME, a clean virtual-port kit, the simulated
// MIDI inputs with no hardware input, and a MIDI application over fresh runtime and
// application trees.

#include "AppProperties.h"
#include "Bmidi.h"
#include "BmidiTestHooks.h"
#include "MidiInputTestHooks.h"
#include "QuorvaneApp.h"
#include "RuntimeProperties.h"
#include "TestSupport.h"

namespace Zepsonic
{
class ZepApp;
}

namespace inputstest
{

class DeviceTestFixture : public quorvanetest::TempHomeTest
{
protected:
    DeviceTestFixture();
    ~DeviceTestFixture() override;

    void addInput (const juce::String& name, const juce::String& identifier)
    {
        Quorvane::MidiInputTestHooks::addInput (name, identifier);
    }

    /** A MIDI application over the fixture's current trees. */
    std::unique_ptr<Quorvane::QuorvaneApp> makeApp();

    juce::ValueTree runtimeTree{ RuntimeProperties (true).state };
    juce::ValueTree appTree{ AppProperties (true).state };

private:
    // The JUCE application object the MIDI application belongs to, on trees of its own so it
    // never touches the trees under test.
    std::unique_ptr<Zepsonic::ZepApp> zepApp;

protected:
    std::unique_ptr<Quorvane::QuorvaneApp> app;
};

} // namespace inputstest
