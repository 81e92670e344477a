/*
 * Checks how command lines are split, resolved and run. splitCommandLineArguments follows the
 * Windows C runtime rules for quotes and backslashes. parseCommandLine turns the program part into
 * a sandbox file: for an unquoted path it tries space-separated prefixes, the shortest first, and
 * adds .exe when the name has none. startProcess runs the resolved program with the split
 * arguments. The programs are "#!/bin/sh" scripts placed at mapped Windows paths, so each test can
 * watch the arguments and the output.
 */
#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace WindowsPlatform;

namespace
{
class WindowsLauncherTest : public ::testing::Test
{
protected:
    TestHooks::ScopedSandbox sandbox;

    /** A "#!" script at the Windows path, printing its arguments one per line. */
    juce::File makeScript (const juce::String& windowsPath, const juce::String& body = "for a in \"$@\"; do echo \"[$a]\"; done\n")
    {
        auto file = toHostPath (windowsPath);
        file.getParentDirectory().createDirectory();
        // No Unicode header and "\n" line endings: "#!" must be the first bytes, and a carriage
        // return would become part of the interpreter name.
        file.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
        return file;
    }

    // Returns "not started: " plus the error when startProcess fails, so a failure to start shows
    // up in the string the test compares.
    static juce::String runToEnd (const juce::String& commandLine)
    {
        juce::String error;
        auto process = startProcess (commandLine, &error);
        if (process == nullptr)
            return "not started: " + error;

        auto output = process->readAllProcessOutput();
        // The output has already been read; the exit is awaited for at most 5000 ms and its code
        // is not checked.
        process->waitForProcessToFinish (5000);
        return output;
    }
};
} // namespace

TEST (WindowsCommandLineSplit, FollowsTheRulesOfWindowsCRuntime)
{
    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };

    // Worked cases: a\\\"b (three backslashes, then a quote) gives a\"b, because the pair becomes
    // one backslash and the odd one escapes the quote. a\\b keeps both backslashes, since no quote
    // follows them. Inside quotes, "" gives one literal quote. An unclosed quote runs to the end
    // of the line. % and & are not special.
    const Case cases[] = {
        { "", {} },
        { "   ", {} },
        { "/Silent", { "/Silent" } },
        { "  -1\t 5 ", { "-1", "5" } },
        { "\"a b\" c", { "a b", "c" } },
        { "\"\"", { "" } },
        { "a\"b c\"d", { "ab cd" } },
        { "C:\\Program Files\\x", { "C:\\Program", "Files\\x" } },
        { "\"C:\\Program Files\\\\\" next", { "C:\\Program Files\\", "next" } },
        { "a\\\\\\\"b", { "a\\\"b" } },
        { "a\\\\b", { "a\\\\b" } },
        { "\"say \"\"hi\"\"\"", { "say \"hi\"" } },
        { "\"unterminated arg", { "unterminated arg" } },
        { "%1 & del", { "%1", "&", "del" } },
    };

    for (auto& c : cases)
        EXPECT_EQ (splitCommandLineArguments (c.text), c.expected) << c.text;
}

TEST_F (WindowsLauncherTest, ResolvesUnquotedProgramPathsAsWindowsDoes)
{
    makeScript ("C:/ProgramData/Quorvane/Quorvane Hub/Reset Quorvane Ports.exe");
    makeScript ("C:/Program Files/Tool.exe");

    struct Case
    {
        const char* commandLine;
        const char* programPath; // nullptr: cannot be found
        juce::StringArray arguments;
    };

    // An unquoted path with spaces resolves here because no shorter prefix names an existing file.
    // Host paths, relative names and empty text cannot be found.
    const Case cases[] = {
        { "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe 5",
          "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe",
          { "5" } },
        { "\"C:/ProgramData/Quorvane/Quorvane Hub/Reset Quorvane Ports.exe\" -1",
          "C:/ProgramData/Quorvane/Quorvane Hub/Reset Quorvane Ports.exe",
          { "-1" } },
        { "C:\\Program Files\\Tool /Silent", "C:\\Program Files\\Tool.exe", { "/Silent" } },
        { "\"C:\\Program Files\\Tool\" a", "C:\\Program Files\\Tool.exe", { "a" } },
        { "C:\\Program Files\\Missing.exe /Silent", nullptr, {} },
        { "/usr/bin/env true", nullptr, {} },
        { "Tool.exe", nullptr, {} },
        { "", nullptr, {} },
    };

    for (auto& c : cases)
    {
        ParsedCommandLine parsed;
        auto result = parseCommandLine (c.commandLine, parsed);

        if (c.programPath == nullptr)
        {
            EXPECT_TRUE (result.failed()) << c.commandLine;
            continue;
        }

        ASSERT_TRUE (result.wasOk()) << c.commandLine << ": " << result.getErrorMessage();
        EXPECT_EQ (parsed.programPath, c.programPath) << c.commandLine;
        // programPath keeps the text as written, including forward slashes, while program is the
        // mapped host file.
        EXPECT_EQ (parsed.program, toHostPath (c.programPath)) << c.commandLine;
        EXPECT_EQ (parsed.arguments, c.arguments) << c.commandLine;
    }
}

TEST_F (WindowsLauncherTest, AnUnquotedPathRunsAShorterPrefixProgramFirst)
{
    // The reason every command line the installer builds quotes its program.
    makeScript ("C:/ProgramData/Quorvane/Quorvane.exe", "echo hijacked\n");
    makeScript ("C:/ProgramData/Quorvane/Quorvane Hub/Tool.exe", "echo tool\n");

    // Unquoted, the prefix before the first space, with .exe added, names the other script, so
    // that script runs instead of Tool.exe.
    EXPECT_EQ (runToEnd ("C:\\ProgramData\\Quorvane\\Quorvane Hub\\Tool.exe"), juce::String ("hijacked\n"));
    EXPECT_EQ (runToEnd ("\"C:\\ProgramData\\Quorvane\\Quorvane Hub\\Tool.exe\""), juce::String ("tool\n"));
}

TEST_F (WindowsLauncherTest, RunsScriptsAndCapturesOutputAndErrors)
{
    makeScript ("C:/Program Files/Quorvane/Echo.exe");
    makeScript ("C:/Program Files/Quorvane/Both.exe", "echo out; echo err >&2\n");

    // "two words" stays a single argument because it is quoted; each argument prints on its own
    // bracketed line.
    EXPECT_EQ (runToEnd ("\"C:\\Program Files\\Quorvane\\Echo.exe\" /Silent \"two words\" -1"), juce::String ("[/Silent]\n[two words]\n[-1]\n"));

    // Standard error is captured alongside standard output; the order of the two lines is not
    // fixed, so only their presence is checked.
    auto both = runToEnd ("\"C:\\Program Files\\Quorvane\\Both.exe\"");
    EXPECT_TRUE (both.contains ("out") && both.contains ("err")) << both;
}

TEST_F (WindowsLauncherTest, ReportsProgramsThatCannotStart)
{
    auto plain = toHostPath ("C:/Program Files/Data.exe");
    plain.replaceWithText ("not a program");

    struct Case
    {
        const char* commandLine;
        const char* messagePart;
    };

    // Data.exe exists but is plain text, so it is reported as not a program rather than not found.
    // A host path such as /bin/echo is not found at all.
    const Case cases[] = {
        { "\"C:\\Program Files\\Missing.exe\"", "Cannot find" },
        { "\"C:\\Program Files\\Data.exe\"", "Not a program" },
        { "/bin/echo hello", "Cannot find" },
    };

    for (auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (startProcess (c.commandLine, &error), nullptr) << c.commandLine;
        EXPECT_TRUE (error.contains (c.messagePart)) << c.commandLine << ": " << error;
    }
}

TEST_F (WindowsLauncherTest, RunsAHostProgramThatAZipLeftWithoutExecutePermission)
{
    auto program = toHostPath ("C:/Program Files/Quorvane/Echo Program.exe");
    program.getParentDirectory().createDirectory();
    // The copied host binary has its execute bit cleared, and the test expects startProcess to run
    // it anyway.
    ASSERT_TRUE (juce::File ("/bin/echo").copyFileTo (program));
    program.setExecutePermission (false);

    EXPECT_EQ (runToEnd ("\"C:\\Program Files\\Quorvane\\Echo Program.exe\" /Silent"), juce::String ("/Silent\n"));
}
