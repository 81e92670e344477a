// The crash log's place in the sandbox and its Windows line ends.

#include "installer/app/CrashLog.h"

#include "ForkedStep.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

TEST (CrashLog, ReplacesTheLogWithWindowsLineEnds)
{
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    const auto file = Zepsonic::CrashLog::getFile();

    // The log sits at a fixed path below the roaming application-data folder; comparing in Windows
    // form checks the path the installer reports rather than the host file.
    EXPECT_EQ (WindowsPlatform::toWindowsPath (file),
               WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData) + "\\Application Support\\Zep Sonic\\CrashLogs\\Installer Crash.log");

    // This log is longer than the next one, so a write that overwrote in place without truncating
    // would leave its tail behind the new text.
    ASSERT_TRUE (Zepsonic::CrashLog::write ("an older log that is much longer than the next one\n"));
    // This mixes a bare "\n" with "\r\n" and has no final line end. The read-back below shows each
    // bare "\n" became "\r\n", the existing pair was not doubled and nothing was appended.
    ASSERT_TRUE (Zepsonic::CrashLog::write ("0: frame one\n1: frame two\r\n2: last"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "0: frame one\r\n1: frame two\r\n2: last");
    // 0xef would be the first byte of a UTF-8 byte-order mark.
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary left";
}

TEST (CrashLog, WritesNothingWithoutARoamingFolder)
{
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    WindowsPlatform::TestHooks::setKnownFoldersFail (true);

    EXPECT_EQ (Zepsonic::CrashLog::getFile(), juce::File());
    EXPECT_FALSE (Zepsonic::CrashLog::write ("trace"));
    // Reached even when a check above fails, because EXPECT does not return from the test.
    WindowsPlatform::TestHooks::setKnownFoldersFail (false);
}

TEST (CrashLog, TheCrashHandlerWritesABacktrace)
{
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    Zepsonic::CrashLog::writeCrashLog (nullptr);

    const auto text = Zepsonic::CrashLog::getFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once every "\r\n" is removed, no "\n" remains, so each line end is a full pair.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
}

TEST (CrashLog, ALogCutShortByAFullDiskLeavesTheOlderOne)
{
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    ASSERT_TRUE (Zepsonic::CrashLog::write ("an older log"));

    // The write runs in a forked child, so the file-size limit set there does not touch this
    // process; the lambda's string comes back as the report.
    const auto report = quorvanetest::runForkedStep ([]
                                                     {
        // With a 16-byte limit, the 47-character log below cannot fit, so its write fails partway
        // through.
        quorvanetest::limitFileSizeInChild (16);
        return Zepsonic::CrashLog::write ("0: a frame of a backtrace longer than the limit") ? "written" : "failed"; });

    EXPECT_EQ (report, "failed");
    EXPECT_EQ (Zepsonic::CrashLog::getFile().loadFileAsString(), "an older log") << "a log cut short is never left in its place";
    EXPECT_EQ (Zepsonic::CrashLog::getFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no copy left";
}
