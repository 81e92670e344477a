/*
 * Gives every function of the layer a body that does nothing and reports failure. Each one returns
 * an empty file or string, false, a failed Result, a null process or zero attributes, and
 * shellExecute returns a refused result. No call reads or writes the sandbox.
 */
#include "WindowsPlatform.h"

// Placeholder bodies: the stand-in's behaviour follows in the next commits.

namespace WindowsPlatform
{

juce::File getSandboxRoot()
{
    return {};
}
bool isDrivePath (const juce::String&)
{
    return false;
}
juce::File toHostPath (const juce::String&)
{
    return {};
}
juce::String toWindowsPath (const juce::File&)
{
    return {};
}
juce::String getKnownFolderPath (KnownFolder)
{
    return {};
}
juce::File getOwnExecutableFile()
{
    return {};
}
bool isUserAdmin()
{
    return false;
}
// The refusal carries errorAccessDenied, the code the header gives for a relaunch refused for any
// reason other than cancelling.
ShellExecuteResult shellExecute (const ShellExecuteRequest&)
{
    return { false, errorAccessDenied };
}
// Returns false without adding anything to the given array.
bool enumerateProcesses (juce::Array<ProcessInfo>&)
{
    return false;
}
bool terminateProcess (juce::uint32)
{
    return false;
}
juce::StringArray splitCommandLineArguments (const juce::String&)
{
    return {};
}
// Fails with the message "not built" and leaves the result as it was.
juce::Result parseCommandLine (const juce::String&, ParsedCommandLine&)
{
    return juce::Result::fail ("not built");
}
std::unique_ptr<juce::ChildProcess> startProcess (const juce::String&, juce::String*)
{
    return {};
}
bool createRegistryKey (RegistryHive, const juce::String&)
{
    return false;
}
bool openRegistryKey (RegistryHive, const juce::String&)
{
    return false;
}
bool setRegistryString (RegistryHive, const juce::String&, const juce::String&, const juce::String&)
{
    return false;
}
juce::String getRegistryValueAsText (const juce::String&)
{
    return {};
}
bool registerFileAssociation (const juce::String&, const juce::String&, const juce::String&, const juce::String&)
{
    return false;
}
bool createShortcut (const juce::File&, const Shortcut&)
{
    return false;
}
bool readShortcut (const juce::File&, Shortcut&)
{
    return false;
}
bool createSymbolicLink (const juce::File&, const juce::String&)
{
    return false;
}
bool setFileAttributes (const juce::File&, int)
{
    return false;
}
// 0 means that no attribute is set.
int getFileAttributes (const juce::File&)
{
    return 0;
}

} // namespace WindowsPlatform
