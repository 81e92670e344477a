// The launcher: one Windows command line in, a captured child process out.

#include "WindowsPlatform.h"

#include <unistd.h>

namespace WindowsPlatform
{

namespace
{
    // Only a space or a tab separates arguments; a newline or any other whitespace stays part of
    // an argument.
    bool isBlank (juce::juce_wchar c)
    {
        return c == ' ' || c == '\t';
    }

    /** Windows appends ".exe" to a program whose file name has no extension. */
    juce::String withDefaultExtension (const juce::String& programPath)
    {
        // The file name is taken after the last separator of either kind, so a dot in a folder
        // name does not count as an extension: "C:\my.dir\tool" gives "C:\my.dir\tool.exe".
        auto name = programPath.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        return name.containsChar ('.') ? programPath : programPath + ".exe";
    }

    /** The host file of a program path, or juce::File() when it names no existing file. */
    juce::File findProgram (const juce::String& programPath)
    {
        // Going through toHostPath means a path without a drive letter maps to juce::File() and is
        // never found.
        auto host = toHostPath (withDefaultExtension (programPath));
        return host.existsAsFile() ? host : juce::File();
    }

    bool startsWith (const juce::File& file, const char* marker)
    {
        juce::FileInputStream stream (file);
        // Compares the file's first bytes with the marker one by one; a file that cannot be opened
        // or is shorter than the marker gives false.
        for (auto* c = marker; *c != 0; ++c)
            if (!stream.openedOk() || stream.readByte() != *c)
                return false;

        return true;
    }

    bool isExecutable (const juce::File& file)
    {
        // Checks the host's execute permission with access() and X_OK.
        return access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
    }
} // namespace

// The outer loop skips blanks and then reads one argument up to the next blank outside quotes;
// quotes may open and close inside an argument, so a"b c"d gives the single argument "ab cd".
juce::StringArray splitCommandLineArguments (const juce::String& text)
{
    juce::StringArray arguments;
    auto length = text.length();
    int i = 0;

    while (i < length)
    {
        while (i < length && isBlank (text[i]))
            ++i;

        if (i >= length)
            break;

        juce::String argument;
        bool inQuotes = false;

        while (i < length && (inQuotes || !isBlank (text[i])))
        {
            auto c = text[i];

            if (c == '\\')
            {
                // The whole run of backslashes is counted before deciding, because its meaning
                // depends on whether a quote follows: three backslashes and a quote give one
                // backslash and a literal quote, two and a quote give one backslash and leave the
                // quote to group.
                int backslashes = 0;
                while (i < length && text[i] == '\\')
                {
                    ++backslashes;
                    ++i;
                }

                if (i < length && text[i] == '"')
                {
                    argument << juce::String::repeatedString ("\\", backslashes / 2);
                    if (backslashes % 2 == 1)
                    {
                        argument << '"';
                        ++i;
                    }
                }
                else
                {
                    argument << juce::String::repeatedString ("\\", backslashes);
                }
                // A quote that was not consumed here is handled by the quote branch on the next
                // pass.
                continue;
            }

            if (c == '"')
            {
                // Inside quotes a doubled quote is one literal quote and grouping goes on: "a""b"
                // gives a"b.
                if (inQuotes && text[i + 1] == '"')
                {
                    argument << '"';
                    i += 2;
                    continue;
                }

                inQuotes = !inQuotes;
                ++i;
                continue;
            }

            argument << juce::String::charToString (c);
            ++i;
        }

        // An argument made only of quotes, such as "", is still added, as an empty argument.
        arguments.add (argument);
    }

    return arguments;
}

juce::Result parseCommandLine (const juce::String& commandLine, ParsedCommandLine& result)
{
    auto line = commandLine.trimStart();
    // The result is cleared first, so every failure leaves it empty.
    result = {};

    if (line.isEmpty())
        return juce::Result::fail ("Empty command line");

    if (line.startsWithChar ('"'))
    {
        // The path runs to the next quote; without a closing quote it takes the rest of the line
        // and no arguments remain.
        auto programPath = line.substring (1).upToFirstOccurrenceOf ("\"", false, false);
        auto program = findProgram (programPath);

        if (program == juce::File())
            return juce::Result::fail ("Cannot find the program " + programPath);

        result.programPath = withDefaultExtension (programPath);
        result.program = program;
        // The offset skips both quotes around the path.
        result.arguments = splitCommandLineArguments (line.substring (programPath.length() + 2));
        return juce::Result::ok();
    }

    // end also takes the value line.length(), so the whole line is the last candidate. For
    // "C:\Program Files\Tool\run.exe -v", "C:\Program" is tried first as "C:\Program.exe", then
    // "C:\Program Files\Tool\run.exe".
    for (int end = 0; end <= line.length(); ++end)
    {
        if (end < line.length() && !isBlank (line[end]))
            continue;

        auto candidate = line.substring (0, end);
        // This skips the empty prefix at end 0 and any prefix ending in a blank when blanks follow
        // one another, so each prefix is tried only once.
        if (candidate.isEmpty() || isBlank (candidate.getLastCharacter()))
            continue;

        auto program = findProgram (candidate);
        if (program == juce::File())
            continue;

        result.programPath = withDefaultExtension (candidate);
        result.program = program;
        result.arguments = splitCommandLineArguments (line.substring (end));
        return juce::Result::ok();
    }

    return juce::Result::fail ("Cannot find the program of " + line);
}

std::unique_ptr<juce::ChildProcess> startProcess (const juce::String& commandLine, juce::String* errorMessage)
{
    // Sets the message only when a pointer was given, and returns null so that every exit can just
    // return its result.
    auto fail = [errorMessage] (const juce::String& message)
    {
        if (errorMessage != nullptr)
            *errorMessage = message;
        return std::unique_ptr<juce::ChildProcess>();
    };

    ParsedCommandLine parsed;
    auto parsing = parseCommandLine (commandLine, parsed);
    if (parsing.failed())
        return fail (parsing.getErrorMessage());

    juce::StringArray argv;

    // Windows runs any program file; extraction from a zip leaves a host program without its
    // execute permission, so a program of this host gets it back here.
    if (startsWith (parsed.program, "#!"))
        argv.add ("/bin/sh");
    else if (startsWith (parsed.program, "\x7f"
                                         "ELF") &&
             !isExecutable (parsed.program))
        parsed.program.setExecutePermission (true);
    else if (!isExecutable (parsed.program))
        return fail ("Not a program: " + parsed.programPath);

    // For a script, the script's host path follows "/bin/sh" and becomes its first argument;
    // otherwise it is the program itself.
    argv.add (parsed.program.getFullPathName());
    argv.addArray (parsed.arguments);

    auto process = std::make_unique<juce::ChildProcess>();
    // A start that fails gives null, with the program named in Windows form.
    if (!process->start (argv, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return fail ("Cannot start " + parsed.programPath);

    return process;
}

} // namespace WindowsPlatform
