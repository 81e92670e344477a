/*
    Zepsonic::InstallerProcess: the thread "ZepInstallerWorker" that runs one installation,
    and what every installation needs around its steps: the log channel (each line goes to the
    runtime tree's "LastLogMessage" and to standard output, on the message thread), the error
    list, and the hand-over of the result to the message thread, which shows the result page
    or, headless, ends the process with exit code 0 or 9.

    Owned by the application object, built and deleted on the message thread. The derived
    class starts the thread at the end of its own constructor and stops it in its own
    destructor, so run() never runs on a half-built or half-destroyed object. Only the worker
    thread appends to installErrors; every call posted to the message thread holds a weak
    reference and does nothing once the worker is gone.
*/

#pragma once

#include "installer/core/AppProperties.h"
#include "installer/core/ManifestProperties.h"
#include "installer/core/RuntimeProperties.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace Zepsonic
{

/** The log channel handed to every routine that logs: takes one line. */
using LogFunction = std::function<void (const juce::String&)>;

struct InstallerProcess : public juce::Thread
{
    /** Exit codes of a headless run. */
    static constexpr int exitSuccess = 0;
    static constexpr int exitWithErrors = 9;

    /** Wraps the two trees (nothing is created) and the persisted tree's "Manifest" child. The
        thread is not started yet. Message thread. */
    InstallerProcess (juce::ValueTree runtimeTree, juce::ValueTree persistedTree);

    /** Stops the thread if the derived class has not (waiting at most 2000 ms). */
    ~InstallerProcess() override;

    /** Posts the line to the message thread; never blocks. Any thread. */
    void log (const juce::String& line);

    /** A LogFunction bound to log on this worker. */
    LogFunction getLogFunction();

    /** Posts the error list and then handleInstallationResult to the message thread. */
    void finishInstallation();

    /** Message thread: headless, prints the final lines and ends the process (0 without
        errors, 9 with errors); with a window, logs the outcome and shows the result page. */
    void handleInstallationResult();

    /** Waits on the thread's own event; false when the thread has been asked to stop. */
    bool pause (int milliseconds);

    /** The errors collected so far. Worker thread, or the message thread once the result is
        handed over. */
    const juce::StringArray& getInstallErrors() const noexcept { return installErrors; }

    static constexpr int stopTimeoutMs = 2000;

protected:
    /** Asks the thread to stop and waits at most stopTimeoutMs. */
    void stopWorker();

    /** Writes the line into "LastLogMessage" and to standard output now. Message thread. */
    void logNow (const juce::String& line);

    RuntimeProperties runtimeProperties;
    AppProperties appProperties;
    ManifestProperties manifest{ ManifestProperties::ManifestSource::none };
    juce::StringArray installErrors;

private:
    void postIfAlive (std::function<void (InstallerProcess&)> call);

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstallerProcess)
    JUCE_DECLARE_NON_COPYABLE (InstallerProcess)
};

} // namespace Zepsonic
