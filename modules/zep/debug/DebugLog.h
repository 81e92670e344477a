/*
    DebugLog: a background log writer. Any thread queues messages with add(); the log's own
    thread appends them to a text file in batches, each line stamped with the local time of
    writing. A run of one message repeated is written as one line with a repeat count, while
    more messages wait behind it.

    A line carries the message taken before the current one: the newest message of a batch is
    held back and written by the next flush. Destroying the log writes every message still
    queued and the held one, so nothing added before destruction is lost.

    A line is appended whole or not at all: a write that fails or is cut short (a full disk) is
    taken back, and the first such failure is reported once on standard error.

    One process-wide instance through getInstance() (deleted at shutdown), or instances of the
    caller's own for a chosen file. add() is safe from any thread; the file is written only on
    the log thread, and by the destructor after that thread has stopped.
*/

#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>

class DebugLog : public juce::DeletedAtShutdown,
                 public juce::Thread
{
public:
    struct Timing
    {
        int pollIntervalMs = 100; // the log thread's wait between checks
        int flushDelayMs = 1000;  // from the first queued message to the flush that writes it
    };

    /** Logs into "DebugLog.txt" in a folder named after the executable inside the user
        application data folder. */
    DebugLog();

    /** Logs into the given file, with the default timing; starts the log thread. */
    explicit DebugLog (const juce::File& fileToAppendTo);

    /** Logs into the given file, with the given timing; starts the log thread. */
    DebugLog (const juce::File& fileToAppendTo, Timing timingToUse);

    ~DebugLog() override;

    JUCE_DECLARE_SINGLETON (DebugLog, false)

    /** Queues a message and arms a flush unless one is armed already. Any thread. */
    void add (const juce::String& message);

    /** Drains the queue into the file. Runs on the log thread, which stops after the current
        line once it is asked to exit; call it elsewhere only while that thread cannot flush
        (a test with a long flush delay). */
    void flush();

    juce::File getLogFile() const { return logFile; }

    /** The text of one log line, without its time stamp: message, " (count)" when repeated,
        every line feed as CR LF, and a closing CR LF. */
    static juce::String formatLine (const juce::String& message, int repeatCount);

    /** The time stamp of a line: 7 Mar 2025 2:05:09pm. */
    static juce::String formatTimeStamp (juce::Time time);

private:
    void run() override;
    bool takeOldest (juce::String& message, size_t& numStillQueued);
    bool isLogThreadAskedToExit() const;
    void writeLine (const juce::String& message, int count);
    bool appendWhole (const juce::String& line) const;
    void writeHeldMessage();

    std::deque<juce::String> messageQueue;
    std::atomic<int> flushCountdownMs{ 0 };
    std::atomic<bool> flushPending{ false };
    const juce::File logFile;
    const Timing timing;
    juce::String lastMessage;
    int repeatCount = 0;
    bool holdsMessage = false;    // lastMessage came from the queue and is not written yet
    bool failureReported = false; // a failed write was reported on standard error
    juce::CriticalSection queueLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugLog)
};
