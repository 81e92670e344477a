#pragma once

// Runs a built installer as a child process (it inherits this process's environment, so the
// sandbox root and the administrator switch set here reach it) and collects its standard
// output and exit code.

#include <juce_core/juce_core.h>

#include <vector>

namespace installertest
{

/** How long a headless run may take before a test gives it up: far more than any run needs,
    also under the sanitizers on a small machine. */
constexpr int headlessRunTimeoutMs = 120000;

struct InstallerRun
{
    bool finished = false;
    int exitCode = -1;
    juce::String output;
};

/** Starts the program with arguments and waits at most timeoutMs for it to end (it is killed
    after that). */
InstallerRun runInstaller (const juce::String& program, const juce::StringArray& arguments, int timeoutMs);

/** Starts the program without arguments, its output not captured (a copy it starts inherits
    the output, so capturing would wait for that copy too), and waits at most timeoutMs for it
    to end (it is killed after that). finished and exitCode are set; output stays empty. */
InstallerRun runInstallerUncaptured (const juce::String& program, int timeoutMs);

/** One headless run of an installer on the machine whose sandbox root is given. */
struct MachineRun
{
    juce::File root;
    juce::String program;
    InstallerRun result;
};

/** Starts every run "--headless" with administrator rights on its machine, all at the same
    moment, and waits for all of them (each at most timeoutMs). The machine is named on each
    command line, not in this process's environment, which every starting thread shares. */
void runHeadlessAtOnce (std::vector<MachineRun>& runs, int timeoutMs);

/** The manifest text as the installer echoes it while it parses its manifest: the text, then a
    line end. */
juce::String manifestEcho (const juce::File& manifestFile);

} // namespace installertest
