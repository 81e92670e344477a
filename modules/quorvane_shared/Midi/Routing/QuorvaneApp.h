#pragma once

// The base of the application object of every MIDI application of the product family. It
// is the MIDI router (its thread starts once the whole object is built), holds the runtime
// tree and the persisted application tree through their schemas, owns a task queue whose
// tasks run only while changes to the MIDI processing are safe, and keeps a weak link to
// the application's main processing connector. Owned by the application (the hub's
// server derives from it); built and destroyed on the message thread. Objects that belong
// to the application take it as a QuorvaneApp& and reach the trees through runtime.state
// and appProperties.state.

#include "AppProperties.h"
#include "ConditionalTaskQueue.h"
#include "MidiConnector.h"
#include "MidiRouter.h"
#include "MidiRouterOwner.h"
#include "ProjectInfoInit.h"
#include "RuntimeCallbacks.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Zepsonic
{
class ZepApp;
}

namespace Quorvane
{

class QuorvaneApp : public MidiRouter,
                    public MidiRouterOwner,
                    public MidiConnector::Listener,
                    public juce::ValueTree::Listener
{
public:
    /** Adopts the two trees (each only when it has its schema's type; nothing is created) and
        listens to them; the router thread starts once the message thread has finished the
        task that builds the application object. Writes name, company and version into
        the application tree only when info.appName is not empty. */
    QuorvaneApp (Zepsonic::ZepApp& application,
                 const juce::ValueTree& runtimeTree,
                 const juce::ValueTree& appTree,
                 const ProjectInfoInit& info = {});

    /** Stops listening, destroys the queue and the schemas, then the router stops its thread. */
    ~QuorvaneApp() override;

    MidiRouter& getMidiRouter() override { return *this; }

    void midiInputCallback (MidiConnector*, QuorvaneMessage&) override {}
    void midiOutputCallback (QuorvaneMessage&) override {}

    /** False while a note sounds in the main processor's monitors, a message waits in the
        router's ring or wheel or for a connector being built, or the main processor's input
        holds the sustain pedal.
        Message thread (the task queue's timer); the answer is a snapshot. */
    bool areProcessorChangesAllowed() const noexcept;

    Zepsonic::ZepApp& app;
    RuntimeCallbacks runtime;
    AppProperties appProperties;
    ConditionalTaskQueue taskQueue;
    juce::WeakReference<MidiConnector> mainProcessor;

private:
    void writeDescription (const ProjectInfoInit& info);

    JUCE_DECLARE_NON_COPYABLE (QuorvaneApp)
};

} // namespace Quorvane
