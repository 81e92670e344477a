/*
 * Defines the keys of the application schema. A new tree gets only a fresh UUID string under
 * AppUuid; the version and name keys are not written here.
 */
#include "AppProperties.h"

const juce::Identifier AppProperties::ID ("AppProperties");
const juce::Identifier AppProperties::AppUuidId ("AppUuid");
const juce::Identifier AppProperties::VersionIntId ("VersionInt");
const juce::Identifier AppProperties::VersionStringId ("VersionString");
const juce::Identifier AppProperties::AppNameId ("AppName");
const juce::Identifier AppProperties::CompanyNameId ("CompanyName");

AppProperties::AppProperties (bool createNew)
    : ValueTreeWrapper (ID, {})
{
    // Without createNew the wrapper starts with no tree and adopts none here.
    if (createNew)
        init ({}, true, false);
}

AppProperties::AppProperties (const juce::ValueTree& tree)
    : ValueTreeWrapper (ID, tree)
{
}

void AppProperties::initValueTree()
{
    // Only a fresh tree reaches this, so an adopted tree keeps the UUID it already holds.
    setValue (juce::Uuid().toString(), AppUuidId, false);
}
