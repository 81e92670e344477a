/*
 * Keeps the kit's ports under the hub's application id in line with the wanted state: numbered
 * ports 1 to n, the loopback and the merger. setNumOutputs does the matching on the message thread
 * and holds the lock, so it never runs alongside run()'s listing or the wrapper's destruction.
 * run() compares the existing ports with the expected ones once a second. On a mismatch it posts a
 * full setNumOutputs back to the message thread. Every posted call goes through a weak reference,
 * so calls queued before destruction are dropped.
 */
#include "MidiPortManager.h"

namespace Quorvane
{

namespace
{
// Every kit call here uses the wrapper's single application id, so both classes see the same
// ports.
const juce::String& appId()
{
    return BmidiWrapper::bmidiPortApplicationID;
}

// The kit reports a missing name as a negative index.
bool portExists (const juce::String& name)
{
    return BMIDI_GetPortIndexByName (appId(), name) >= 0;
}

// The empty third argument gives the port no destination side. The index the kit writes back is
// not used; callers find the port by name again.
void addSourceOnlyPort (const juce::String& name)
{
    int index = -1;
    BMIDI_AddPort (appId(), name, {}, &index);
}
} // namespace

const juce::String MidiPortManager::BlockingNumOutputsMessage (
    "Modifying your Quorvane Port setup, this might take a while depending on your system...");
const juce::String MidiPortManager::TimeoutMessage (
    "Modifying Quorvane Ports takes longer than expected, please be patient a bit longer...");

MidiPortManager::MidiPortManager (const juce::ValueTree& applicationTree,
                                  std::function<void (const juce::MidiMessage&)> midiFunction)
    : juce::Thread ("MidiPortManagerThread")
{
    JUCE_ASSERT_MESSAGE_THREAD

    selfReference = this;
    // Created before setNumOutputs runs, which returns at once while the wrapper is null.
    bmidiWrapper = std::make_unique<BmidiWrapper>();

    if (midiFunction)
        bmidiWrapper->midiCallback = std::move (midiFunction);

    if (applicationTree.isValid())
    {
        properties.init (applicationTree, true, false);
        // From here on, each later change of NumOutputs in the tree reruns the whole matching.
        properties.onNumOutputsChanged = [this] (int n) { setNumOutputs (n); };

        const auto stored = (int) properties.state.getProperty (MidiPortManagerProperties::NumOutputsId);
        // A stored count above the cap is written back capped, so the tree names the ports
        // that exist.
        const auto n = juce::jmin (juce::jmax (BmidiWrapper::getNumPorts(), stored), maxNumOutputs);

        // With 5 numbered ports already present and 3 stored, n is 5 and 5 is written back; with
        // 300 stored, n is 256.
        if (stored != n)
            properties.setValue<int> (n, MidiPortManagerProperties::NumOutputsId, false);

        setNumOutputs (n);

        // Set before the port is made, so the matching and the supervision both count the loopback
        // as expected.
        loopbackWanted = true;
        BmidiWrapper::createNewDevice (LoopbackDeviceName, true);
        bmidiWrapper->connectToDevice (LoopbackDeviceName);
    }

    // Runs even without a valid tree, so the merger port exists in every case.
    setMergerPortActive (true);
}

MidiPortManager::~MidiPortManager()
{
    // Posted PortUpdateState writes and supervision tasks find the manager gone from here on.
    masterReference.clear();

    // The supervision thread takes the lock on each pass and never waits for anything else:
    // stopped before the lock is held here, it ends at its next pause. Stopped while the lock
    // is held (the ports' ends may take a while to send), it would wait for it until killed.
    stopThread (-1);

    // Holding the lock keeps the wrapper from being reset while a matching or listing still uses
    // it.
    const juce::ScopedLock sl (lock);
    bmidiWrapper.reset();
}

void MidiPortManager::postToSelf (std::function<void (MidiPortManager&)> call)
{
    juce::MessageManager::callAsync (
        [weakThis = selfReference, call = std::move (call)]
        {
            if (auto* self = weakThis.get())
                call (*self);
        });
}

void MidiPortManager::notifyPortUpdateState (int newState)
{
    postToSelf (
        [newState] (MidiPortManager& self)
        {
            auto& p = self.properties;
            // Restored right after the write, so other property writes still notify only on
            // change.
            p.notifyOnlyOnChange = false;
            p.setValue<int> (newState, MidiPortManagerProperties::PortUpdateStateId, false);
            p.notifyOnlyOnChange = true;
        });
}

// Keeps the kit index with each record. It drops indexes whose info cannot be read or that report
// no sides.
juce::Array<MidiPortManager::PortRecord> MidiPortManager::listPorts()
{
    juce::Array<PortRecord> records;
    const auto count = BMIDI_GetPortCount (appId());

    for (int i = 0; i < count; ++i)
    {
        PortRecord record { i, {} };

        if (BMIDI_GetPortInfo (appId(), i, record.info) == bmidiOk && record.info.sides > 0)
            records.add (record);
    }

    return records;
}

void MidiPortManager::removePort (const juce::String& name)
{
    // Its readers would keep sounding what went through the port and was never ended.
    bmidiWrapper->closeForRemoval (name);
    // Looked up after closing. A port that is already gone gives a negative index and is left
    // alone.
    const auto index = BMIDI_GetPortIndexByName (appId(), name);

    if (index >= 0)
        BMIDI_RemovePort (appId(), index);
}

// Acts only when the wish and the kit disagree; otherwise the loopback is left untouched.
void MidiPortManager::makeLoopbackMatchWish()
{
    const auto exists = portExists (LoopbackDeviceName);

    if (loopbackWanted && ! exists)
    {
        BmidiWrapper::createNewDevice (LoopbackDeviceName, true);
        bmidiWrapper->connectToDevice (LoopbackDeviceName);
    }
    else if (! loopbackWanted && exists)
    {
        removePort (LoopbackDeviceName);
    }
}

// The merger is made source-only, unlike the loopback and the numbered ports.
void MidiPortManager::makeMergerMatchWish()
{
    const auto exists = portExists (MergerDeviceName);

    if (mergerWanted && ! exists)
    {
        addSourceOnlyPort (MergerDeviceName);
        bmidiWrapper->connectToDevice (MergerDeviceName);
    }
    else if (! mergerWanted && exists)
    {
        removePort (MergerDeviceName);
    }
}

void MidiPortManager::setNumOutputs (int n)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const juce::ScopedLock sl (lock);

    if (bmidiWrapper == nullptr)
        return;

    // Only the call that flips updateRunning from false posts state 1.
    if (! updateRunning.exchange (true))
        notifyPortUpdateState (1);

    n = juce::jmin (n, maxNumOutputs);

    // With n = -1, the loopback goes, every numbered port is removed, and the creation loop makes
    // none.
    if (n < 0)
        loopbackWanted = false;

    makeLoopbackMatchWish();
    makeMergerMatchWish();
    wantedNumOutputs = n;

    juce::StringArray numberedPorts;

    // Names are gathered before any removal, so removing a port never changes the listing being
    // walked.
    for (const auto& record : listPorts())
    {
        const auto& name = record.info.destinationName;

        if (name.contains (QuorvaneDeviceName) && name.getTrailingIntValue() >= 1)
            numberedPorts.add (name);
    }

    // With n = 2 and ports 1 to 4 present, only ports 3 and 4 are removed.
    for (const auto& name : numberedPorts)
        if (name.getTrailingIntValue() > n)
            removePort (name);

    for (int k = 1; k <= n; ++k)
    {
        const auto name = makeNumberedPortName (k);

        if (! portExists (name))
            BmidiWrapper::createNewDevice (name, true);

        // Reopened on every pass, existing ports included, so a lost handle is restored.
        bmidiWrapper->connectToDevice (name);
    }

    appliedNumOutputs = n;

    // No 0 is posted here when run() has already cleared the flag.
    if (updateRunning.exchange (false))
        notifyPortUpdateState (0);
}

void MidiPortManager::setMergerPortActive (bool shouldBeActive)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (bmidiWrapper == nullptr)
        return;

    mergerWanted = shouldBeActive;

    if (! shouldBeActive)
    {
        // removePort ends the merger's sounding notes before removing it. It also copes with the
        // port being absent.
        removePort (MergerDeviceName);
        return;
    }

    if (! portExists (MergerDeviceName))
        addSourceOnlyPort (MergerDeviceName);

    bmidiWrapper->connectToDevice (MergerDeviceName);
}

void MidiPortManager::run()
{
    int mismatchingChecks = 0;

    while (! threadShouldExit())
    {
        juce::StringArray existing;

        {
            // The lock is held only while listing, never while waiting.
            const juce::ScopedLock sl (lock);

            if (bmidiWrapper == nullptr)
            {
                wait (50);
                continue;
            }

            for (const auto& record : listPorts())
            {
                const auto& info = record.info;
                // Source-only ports such as the merger have no destination name, so the source
                // name is preferred.
                const auto name = info.sourceName.isNotEmpty() ? info.sourceName : info.destinationName;

                if (name.isNotEmpty())
                    existing.add (name);
            }
        }

        juce::StringArray expected;

        if (loopbackWanted)
            expected.add (LoopbackDeviceName);

        if (mergerWanted)
        {
            expected.add (MergerDeviceName);

            // The wrapper's handle map belongs to the message thread: check and reopen there.
            if (existing.contains (MergerDeviceName))
                postToSelf (
                    [] (MidiPortManager& self)
                    {
                        if (self.bmidiWrapper != nullptr && ! self.bmidiWrapper->portHandles.contains (BmidiWrapper::mergerPortKey))
                            self.bmidiWrapper->connectToDevice (MergerDeviceName);
                    });
        }

        // Built from the atomics without the lock, so it may briefly lag a setNumOutputs in
        // progress.
        for (int k = 1; k <= wantedNumOutputs; ++k)
            expected.add (makeNumberedPortName (k));

        bool anyMissing = false, anyExtra = false;

        for (const auto& name : expected)
            anyMissing = anyMissing || ! existing.contains (name);

        for (const auto& name : existing)
            anyExtra = anyExtra || ! expected.contains (name);

        if (! anyMissing && ! anyExtra)
        {
            if (updateRunning.exchange (false))
                notifyPortUpdateState (0);

            // Marked as reported so that extra ports alone never raise a timeout later.
            timeoutReported = true;
            mismatchingChecks = 0;
        }
        else
        {
            // Posted on every mismatching pass. A slow kit can therefore get several queued
            // matchings.
            postToSelf ([] (MidiPortManager& self) { self.setNumOutputs (self.wantedNumOutputs); });

            // Only missing ports rearm the timeout report.
            if (anyMissing)
                timeoutReported = false;

            // On the 15th mismatch in a row, about 15 seconds, a timeout is reported once. The
            // count then starts again.
            if (mismatchingChecks < 14)
            {
                ++mismatchingChecks;
            }
            else
            {
                if (! timeoutReported)
                {
                    postToSelf (
                        [] (MidiPortManager& self)
                        {
                            if (self.onTimeout)
                                self.onTimeout();
                        });
                    notifyPortUpdateState (2);
                    timeoutReported = true;
                }

                mismatchingChecks = 0;
            }
        }

        wait (1000);
    }
}

} // namespace Quorvane
