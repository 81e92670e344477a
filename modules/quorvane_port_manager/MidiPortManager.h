#pragma once

// Keeps the hub's virtual MIDI ports: the numbered ports "Partiscope Port 01" to
// "Partiscope Port n", the loopback port and the merger port. Its state is the persisted
// "MidiPortManagerProperties" child of the application tree: every change of NumOutputs makes
// the ports match at once, and each update is reported through PortUpdateState (1, then 0).
// A port that goes away first ends, for its readers, the notes and pedals its echo passed on
// that are still sounding; the merger port's are ended by the merger before the switch lets
// it go.
//
// Owned by the hub's server; built, used and destroyed on the message thread. The supervision
// thread ("MidiPortManagerThread") is built but the hub never starts it; the atomics are what
// it would read.

#include "BmidiWrapper.h"
#include "MidiPortManagerCallbacks.h"

#include <atomic>
#include <functional>
#include <memory>

namespace Quorvane
{

class MidiPortManager : public juce::Thread
{
public:
    /** Attaches to (or creates) the application tree's port-manager child, restores the
        numbered ports, then creates and opens the loopback and the merger port. midiFunction,
        when set, goes to the wrapper's midiCallback. */
    MidiPortManager (const juce::ValueTree& applicationTree,
                     std::function<void (const juce::MidiMessage&)> midiFunction = {});
    ~MidiPortManager() override;

    /** The most numbered ports the manager makes. Clients can use ports 1 to 64 only; the bound
        keeps a damaged settings file from making the hub create ports without end. */
    static constexpr int maxNumOutputs = 256;

    static const juce::String BlockingNumOutputsMessage;
    static const juce::String TimeoutMessage;

    /** Message thread: makes the numbered, loopback and merger ports match n (at most
        maxNumOutputs) and the wanted flags; a negative n also drops the loopback for good.
        Posts PortUpdateState 1 and 0. */
    void setNumOutputs (int n);

    /** Any thread: posts the write of PortUpdateState; the listeners hear of it even when the
        value is unchanged. Skipped when the manager is gone by then. */
    void notifyPortUpdateState (int newState);

    /** Message thread: the merger switch. On creates the source-only merger port when missing
        and opens it; off closes and removes it. Keeps mergerWanted in step. */
    void setMergerPortActive (bool shouldBeActive);

    /** The supervision loop; never started in the hub. */
    void run() override;

    std::function<void()> onTimeout;
    std::unique_ptr<BmidiWrapper> bmidiWrapper;
    juce::CriticalSection lock;
    MidiPortManagerCallbacks properties { false };
    std::atomic<bool> updateRunning { false };
    std::atomic<bool> loopbackWanted { true };
    std::atomic<bool> mergerWanted { false };
    std::atomic<int> wantedNumOutputs { 0 };
    std::atomic<bool> timeoutReported { false };
    std::atomic<int> appliedNumOutputs { -1 };

private:
    struct PortRecord
    {
        int index;
        BmidiPortInfo info;
    };

    static juce::Array<PortRecord> listPorts();
    void makeLoopbackMatchWish();
    void makeMergerMatchWish();
    void removePort (const juce::String& name);
    void postToSelf (std::function<void (MidiPortManager&)> call);

    // Taken once on the message thread, so other threads only copy it.
    juce::WeakReference<MidiPortManager> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPortManager)
    JUCE_DECLARE_NON_COPYABLE (MidiPortManager)
};

} // namespace Quorvane
