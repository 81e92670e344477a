#include "WindowsPlatformTestHooks.h"

namespace WindowsPlatform::TestHooks
{

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* n, const char*)
    : name (n) {}
ScopedEnvironmentVariable::~ScopedEnvironmentVariable() = default;
ScopedSandbox::ScopedSandbox() = default;
ScopedSandbox::~ScopedSandbox() = default;
void setKnownFoldersFail (bool) {}
void setOwnExecutableUnreadable (bool) {}
void failCreateRegistryKey (RegistryHive, const juce::String&) {}
void failOpenRegistryKey (RegistryHive, const juce::String&) {}
void failSetRegistryValue (RegistryHive, const juce::String&, const juce::String&) {}
void clearFailures() {}
bool registryKeyExists (RegistryHive, const juce::String&)
{
    return false;
}
juce::Array<RegistryValue> getRegistryValues (RegistryHive, const juce::String&)
{
    return {};
}
void putRegistryValue (RegistryHive, const juce::String&, const RegistryValue&) {}
void setProcesses (const juce::Array<ProcessEntry>&) {}
juce::Array<ProcessEntry> getProcesses()
{
    return {};
}
void makeProcessListUnreadable() {}
juce::Array<ShellExecuteRequest> getShellExecuteRequests()
{
    return {};
}

} // namespace WindowsPlatform::TestHooks
