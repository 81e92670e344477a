/*
 * Tests DebugLog, which queues messages, holds back the latest one, and writes the earlier ones as
 * time-stamped lines ended by CR LF. It writes when flushed by hand, when its thread flushes after
 * a delay, or when it is destroyed. The fixture gives each test a temporary log file and reads it
 * back as the text after the tab on each complete line, so a line cut short never counts. Tests
 * that must see exact contents pass handFlushed, so only their own flush() or the destructor
 * writes. Disk-full behaviour runs in a forked child with a file size limit, and the child reports
 * the file it saw.
 */
#include "DebugLog.h"
#include "ForkedStep.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A log whose thread never flushes by itself during a test: the test flushes.
constexpr DebugLog::Timing handFlushed{ 10, 60 * 60 * 1000 };

struct DebugLogTest : public ::testing::Test
{
    /** The texts of the file's complete lines (up to CR LF), without their time stamps. */
    juce::StringArray loggedTexts() const
    {
        juce::StringArray texts;
        const auto content = logFile.loadFileAsString().toStdString();

        // Each pass takes the text between start and the next CR LF, so text after the last CR LF,
        // such as a line cut short, is never added; for "a\tb\r\nc" the result is just "b".
        for (size_t start = 0, end = content.find ("\r\n"); end != std::string::npos; start = end + 2, end = content.find ("\r\n", start))
        {
            const auto line = content.substr (start, end - start);
            const auto tab = line.find ('\t');
            // A line without a tab is kept whole, so an unstamped line still shows up in the
            // comparison.
            texts.add (juce::String::fromUTF8 (tab == std::string::npos ? line.c_str() : line.c_str() + tab + 1));
        }

        return texts;
    }

    /** True when every line feed in the file is part of a CR LF and the file ends with one. */
    bool everyLineEndsWithCrLf() const
    {
        const auto content = logFile.loadFileAsString();
        // Removing every CR LF first leaves only bare line feeds, so for "a\r\nb\n\r\n" one is
        // found and the check fails.
        return content.endsWith ("\r\n") && content.replace ("\r\n", "").indexOfChar ('\n') < 0;
    }

    juce::TemporaryFile temporaryFile{ ".txt" };
    juce::File logFile = temporaryFile.getFile();
};
} // namespace

TEST (DebugLogFormat, LineTextTable)
{
    struct Case
    {
        const char* name;
        juce::String message;
        int repeatCount;
        juce::String expected;
    };

    // A count of zero adds nothing, a positive count goes in brackets before the line end, and
    // every line feed, bare or inside CR LF, ends as exactly one CR LF.
    const Case cases[] = {
        { "plain", "hello", 0, "hello\r\n" },
        { "repeated", "hello", 2, "hello (2)\r\n" },
        { "empty", "", 0, "\r\n" },
        { "line feed becomes CR LF", "one\ntwo", 0, "one\r\ntwo\r\n" },
        { "CR LF stays as it is", "one\r\ntwo", 1, "one\r\ntwo (1)\r\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DebugLog::formatLine (c.message, c.repeatCount), c.expected) << c.name;
}

TEST (DebugLogFormat, TimeStampUsesTheTwelveHourClockWithSeconds)
{
    // juce::Time counts months from zero, so month 2 is March and 11 is December; hours 14 and 0
    // show as 2pm and 12am.
    EXPECT_EQ (DebugLog::formatTimeStamp (juce::Time (2025, 2, 7, 14, 5, 9, 0, true)), "7 Mar 2025 2:05:09pm");
    EXPECT_EQ (DebugLog::formatTimeStamp (juce::Time (2024, 11, 25, 0, 30, 0, 0, true)), "25 Dec 2024 12:30:00am");
}

TEST_F (DebugLogTest, EachFlushWritesTheMessageTakenBeforeTheCurrentOne)
{
    struct Case
    {
        const char* name;
        juce::StringArray queued;
        juce::StringArray written;
    };

    // The first flush always writes the empty message held from the start and keeps the last one
    // taken; in the second case four A's before B come out as "A (2)" then "A", while B stays
    // held.
    const Case cases[] = {
        { "three different", { "A", "B", "C" }, { "", "A", "B" } },
        { "a run shortened while more wait", { "A", "A", "A", "A", "B" }, { "", "A (2)", "A" } },
        { "a run at the end is not shortened", { "A", "B", "B" }, { "", "A", "B" } },
    };

    for (const auto& c : cases)
    {
        // Each case needs a fresh file, or the lines of earlier cases would be read as well.
        logFile.deleteFile();
        DebugLog log (logFile, handFlushed);

        for (const auto& message : c.queued)
            log.add (message);

        log.flush();
        EXPECT_EQ (loggedTexts(), c.written) << c.name;
    }
}

TEST_F (DebugLogTest, LinesCarryTheTimeOfWriting)
{
    DebugLog log (logFile, handFlushed);
    log.add ("A");
    log.add ("B");
    log.flush();

    const auto firstLine = logFile.loadFileAsString().upToFirstOccurrenceOf ("\r\n", false, false);
    const auto stamp = firstLine.upToFirstOccurrenceOf ("\t", false, false);
    const auto now = DebugLog::formatTimeStamp (juce::Time::getCurrentTime());

    EXPECT_TRUE (firstLine.contains ("\t"));
    // Only the date is compared: dropping the last space-separated field removes the clock time,
    // which may differ by seconds.
    EXPECT_EQ (stamp.upToLastOccurrenceOf (" ", false, false), now.upToLastOccurrenceOf (" ", false, false)) << "same date";
    EXPECT_TRUE (stamp.endsWith ("am") || stamp.endsWith ("pm"));
}

TEST_F (DebugLogTest, DestructionWritesWhatIsStillQueuedAndTheHeldMessage)
{
    {
        DebugLog log (logFile, handFlushed);
        log.add ("first");
        log.flush(); // writes the empty line and holds "first"
        log.add ("second");
        log.add ("multi\nline");
        log.add ("last");
    }

    // The bare line feed in "multi\nline" makes two lines, and "last", held when destruction
    // begins, is written too.
    EXPECT_EQ (loggedTexts(), juce::StringArray ({ "", "first", "second", "multi", "line", "last" }));
    EXPECT_TRUE (everyLineEndsWithCrLf());
}

TEST_F (DebugLogTest, TheThreadFlushesOnItsOwnAfterTheDelay)
{
    // A short Timing lets the thread flush without help well within the wait.
    DebugLog log (logFile, { 5, 30 });
    log.add ("A");
    log.add ("B");

    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return loggedTexts() == juce::StringArray ({ "", "A" }); },
                                                    3000));

    // The thread is holding B after its flush; only a new message such as C makes it write B.
    log.add ("C");
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return loggedTexts() == juce::StringArray ({ "", "A", "B" }); },
                                                    3000))
        << "a message added after a flush arms the next one";
}

TEST_F (DebugLogTest, AnUnwritableFileDropsLinesAndStillEmptiesTheQueue)
{
    // A plain file where a folder should be makes every attempt to open the log path fail.
    const auto blocker = logFile.getSiblingFile (logFile.getFileName() + "-not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto unwritable = blocker.getChildFile ("log.txt");

    {
        DebugLog log (unwritable, handFlushed);
        log.add ("A");
        log.add ("B");
        log.flush();
        // The flush took the empty message and A off the queue although nothing could be written,
        // so they are lost.
        EXPECT_FALSE (unwritable.exists());

        // The folder becomes writable: destruction may write only the held message, as the
        // flush took everything before it off the queue.
        ASSERT_TRUE (blocker.deleteFile());
        ASSERT_TRUE (blocker.createDirectory());
    }

    const auto content = unwritable.loadFileAsString();
    EXPECT_EQ (content.fromFirstOccurrenceOf ("\t", false, false), "B\r\n") << content;
    blocker.deleteRecursively();
}

TEST_F (DebugLogTest, ALineCutShortByAFullDiskIsTakenBackWhole)
{
    // Room for two lines (the first flush writes the empty message held from the start): the
    // third is cut short by the limit and must not be left half.
    const auto report = quorvanetest::runForkedStep ([&]
                                                     {
        // The limit applies only inside the forked child, so the parent reads the file normally
        // afterwards.
        quorvanetest::limitFileSizeInChild (90);
        {
            DebugLog log (logFile, handFlushed);

            for (const auto* text : { "first message", "second message", "third message", "fourth" })
                log.add (text);
        }
        // The child's view of the file comes back as the report, printed when an expectation
        // fails.
        return logFile.loadFileAsString().toStdString(); });

    EXPECT_TRUE (everyLineEndsWithCrLf()) << report;
    // The empty first line and "first message" survive; "second message" would have crossed the
    // limit and is gone whole, as are the lines after it.
    EXPECT_EQ (loggedTexts().joinIntoString ("|"), "|first message") << report;
}

TEST_F (DebugLogTest, DestructionDuringALongFlushWaitsForTheThreadAndWritesEveryLine)
{
    constexpr int numMessages = 30000;
    juce::StringArray expected{ "" };

    {
        // The thread flushes almost at once and is still writing when destruction begins.
        DebugLog log (logFile, { 1, 1 });

        for (int i = 0; i < numMessages; ++i)
        {
            // expected starts with the empty line, so message i sits at index i + 1 and is the
            // string just added.
            expected.add ("message " + juce::String (i));
            log.add (expected[i + 1]);
        }

        // Waiting for the first bytes means the thread has started writing when the block ends and
        // the log is destroyed.
        ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return logFile.getSize() > 0; }));
    }

    EXPECT_EQ (loggedTexts(), expected);
}

TEST (DebugLogSingleton, TheInstanceIsClearedWhenDeleted)
{
    quorvanetest::TempHome home;
    auto* instance = DebugLog::getInstance();
    ASSERT_NE (instance, nullptr);
    // getInstance creates the log on first use, with a file named DebugLog.txt.
    EXPECT_EQ (instance->getLogFile().getFileName(), "DebugLog.txt");

    DebugLog::deleteInstance();
    EXPECT_EQ (DebugLog::getInstanceWithoutCreating(), nullptr);
}
