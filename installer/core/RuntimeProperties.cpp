/*
 * Keeps the installer's runtime state as properties of a "RuntimeProperties" tree. Once
 * listenForChanges() has registered the wrapper, changes to three of those properties are turned
 * into calls of the optional callbacks.
 */
#include "installer/core/RuntimeProperties.h"

const juce::Identifier RuntimeProperties::ID ("RuntimeProperties");
const juce::Identifier RuntimeProperties::AdminPermissionsId ("AdminPermissions");
const juce::Identifier RuntimeProperties::ChangePageId ("ChangePage");
const juce::Identifier RuntimeProperties::LastLogMessageId ("LastLogMessage");
const juce::Identifier RuntimeProperties::InstallationErrorsId ("InstallationErrors");
const juce::Identifier RuntimeProperties::RunningHeadlessId ("RunningHeadless");
const juce::Identifier RuntimeProperties::AppUuidId ("AppUuid");

RuntimeProperties::RuntimeProperties()
    : ValueTreeWrapper (ID, {})
{
}

bool RuntimeProperties::getAdminPermissions() const
{
    return (bool) state.getProperty (AdminPermissionsId, false);
}

void RuntimeProperties::setAdminPermissions (bool isAdmin)
{
    setValue (isAdmin, AdminPermissionsId, false);
}

void RuntimeProperties::toggleChangePage()
{
    // Each call changes the stored value, so listeners always get a change message, which is what
    // lets the flag serve as a trigger.
    setValue (!(bool) state.getProperty (ChangePageId, false), ChangePageId, false);
}

juce::String RuntimeProperties::getLastLogMessage() const
{
    return state.getProperty (LastLogMessageId).toString();
}

void RuntimeProperties::setLastLogMessage (const juce::String& line)
{
    // JUCE reports a property change only when the value differs. The empty write is itself a
    // change, so onLastLogMessage also receives an empty text before each line.
    setValue (juce::String(), LastLogMessageId, false);
    setValue (line, LastLogMessageId, false);
}

juce::StringArray RuntimeProperties::getInstallationErrors() const
{
    const auto text = state.getProperty (InstallationErrorsId).toString();

    if (text.isEmpty())
        return {};

    // For example, "a;;b" gives three entries: "a", "" and "b".
    return juce::StringArray::fromTokens (text, ";", "");
}

void RuntimeProperties::setInstallationErrors (const juce::StringArray& errors)
{
    setValue (errors.joinIntoString (";"), InstallationErrorsId, false);
}

bool RuntimeProperties::getRunningHeadless() const
{
    return (bool) state.getProperty (RunningHeadlessId, false);
}

void RuntimeProperties::setRunningHeadless()
{
    setValue (true, RunningHeadlessId, false);
}

void RuntimeProperties::initValueTree()
{
    setAdminPermissions (false);
    // On a fresh tree the flag is missing, so this first toggle stores true.
    toggleChangePage();
    setInstallationErrors ({});
    setValue (false, RunningHeadlessId, false);
}

void RuntimeProperties::listenForChanges()
{
    // The check stops repeated calls from registering the wrapper twice.
    if (!listening)
        startListening();
}

void RuntimeProperties::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Changes to the error list, the headless flag or AppUuid call nothing, and a callback that is
    // not set is skipped.
    if (property == AdminPermissionsId)
    {
        if (onAdminPermissions)
            onAdminPermissions (getAdminPermissions());
    }
    else if (property == ChangePageId)
    {
        if (onChangePage)
            onChangePage();
    }
    else if (property == LastLogMessageId)
    {
        if (onLastLogMessage)
            onLastLogMessage (getLastLogMessage());
    }
}
