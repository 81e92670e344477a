#include "DebugLog.h"

#include <iostream>

namespace
{
constexpr int fileBufferSize = 16384;

juce::File defaultLogFile()
{
    const auto programName = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getFileNameWithoutExtension();

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (programName)
        .getChildFile ("DebugLog.txt");
}
} // namespace

JUCE_IMPLEMENT_SINGLETON (DebugLog)

DebugLog::DebugLog()
    : DebugLog (defaultLogFile())
{
}

DebugLog::DebugLog (const juce::File& fileToAppendTo)
    : DebugLog (fileToAppendTo, Timing())
{
}

DebugLog::DebugLog (const juce::File& fileToAppendTo, Timing timingToUse)
    : juce::Thread ("DebugLog"),
      logFile (fileToAppendTo),
      timing (timingToUse)
{
    startThread();
}

DebugLog::~DebugLog()
{
    clearSingletonInstance();

    // Asked to exit, the thread stops between two lines, so waiting for it takes at most one
    // line's write; ending it by force in the middle of a write would abort the process.
    signalThreadShouldExit();
    notify();
    stopThread (-1);

    // The thread has stopped: what is left is written here, so no message added before
    // destruction is lost.
    flush();
    writeHeldMessage();
}

void DebugLog::add (const juce::String& message)
{
    {
        const juce::ScopedLock lock (queueLock);
        messageQueue.push_back (message);
    }

    if (!flushPending.load())
    {
        flushCountdownMs.store (timing.flushDelayMs);
        flushPending.store (true);
    }
}

void DebugLog::run()
{
    while (!threadShouldExit())
    {
        if (flushPending.load() && flushCountdownMs.fetch_sub (timing.pollIntervalMs) - timing.pollIntervalMs <= 0)
        {
            // Disarmed before flushing, so a message added during the flush arms the next one.
            flushPending.store (false);
            flush();
        }

        wait (timing.pollIntervalMs);
    }
}

bool DebugLog::takeOldest (juce::String& message, size_t& numStillQueued)
{
    const juce::ScopedLock lock (queueLock);

    if (messageQueue.empty())
        return false;

    message = std::move (messageQueue.front());
    messageQueue.pop_front();
    numStillQueued = messageQueue.size();
    return true;
}

void DebugLog::flush()
{
    juce::String message;
    size_t numStillQueued = 0;

    while (!isLogThreadAskedToExit() && takeOldest (message, numStillQueued))
    {
        if (message == lastMessage && numStillQueued > 1)
        {
            ++repeatCount;
        }
        else
        {
            writeLine (lastMessage, repeatCount);
            repeatCount = 0;
        }

        lastMessage = message;
        holdsMessage = true;
    }
}

bool DebugLog::isLogThreadAskedToExit() const
{
    return juce::Thread::getCurrentThread() == this && threadShouldExit();
}

void DebugLog::writeHeldMessage()
{
    if (!holdsMessage)
        return;

    writeLine (lastMessage, repeatCount);
    repeatCount = 0;
    holdsMessage = false;
}

void DebugLog::writeLine (const juce::String& message, int count)
{
    const auto line = formatTimeStamp (juce::Time::getCurrentTime()) + "\t" + formatLine (message, count);

    if (!appendWhole (line) && !failureReported)
    {
        failureReported = true;
        std::cerr << "DebugLog: " << logFile.getFullPathName() << " could not be written (the disk may be full); lines are dropped" << std::endl;
    }
}

bool DebugLog::appendWhole (const juce::String& line) const
{
    juce::FileOutputStream out (logFile, fileBufferSize);

    if (!out.openedOk())
        return false;

    // A write cut short reports no error of its own: the file's size tells. What was cut is
    // taken off again, so the next line does not run on from half a line.
    const auto before = out.getPosition();
    const auto expected = before + (juce::int64) line.getNumBytesAsUTF8();
    out.writeText (line, false, false, nullptr);
    out.flush();

    if (out.getStatus().wasOk() && logFile.getSize() == expected)
        return true;

    if (out.setPosition (before))
        out.truncate();

    return false;
}

juce::String DebugLog::formatLine (const juce::String& message, int count)
{
    auto text = message;

    if (count > 0)
        text << " (" << count << ")";

    return text.replace ("\r\n", "\n").replace ("\n", "\r\n") + "\r\n";
}

juce::String DebugLog::formatTimeStamp (juce::Time time)
{
    return time.toString (true, true, true, false);
}
