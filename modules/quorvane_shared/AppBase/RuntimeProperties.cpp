/*
 * Defines the runtime tree's keys and writes the defaults of a fresh runtime tree: one identity
 * child built from a new AppInfoProperties, zeroed product manual fields and the quit flag. The
 * createNew constructor hands that work to init, while the tree constructor only wraps what it is
 * given. getQuorvaneAppInfo reads the identity child back as its own wrapper.
 */
#include "RuntimeProperties.h"

const juce::Identifier RuntimeProperties::ID ("RuntimeProperties");
const juce::Identifier RuntimeProperties::ToggleAppCommandId ("ToggleAppCommand");
const juce::Identifier RuntimeProperties::NumAvailablePortsId ("NumAvailablePorts");
const juce::Identifier RuntimeProperties::AppSuspendedFlag ("AppSuspended");
const juce::Identifier RuntimeProperties::AppResumedFlag ("AppResumed");
const juce::Identifier RuntimeProperties::LogicModeAvailableId ("LogicModeAvailable");
const juce::Identifier RuntimeProperties::PartiscopeOperatingSystemId ("PartiscopeOperatingSystem");
const juce::Identifier RuntimeProperties::QuitAppId ("QuitApp");
const juce::Identifier RuntimeProperties::ProductManualDataId ("ProductManualData");
const juce::Identifier RuntimeProperties::ProductManualDataSizeId ("ProductManualDataSize");
const juce::Identifier RuntimeProperties::ProductManualFileLocationId ("ProductManualFileLocation");

RuntimeProperties::RuntimeProperties (bool createNew)
    : ValueTreeWrapper (ID, {})
{
    if (createNew)
        init ({}, true, false);
}

RuntimeProperties::RuntimeProperties (const juce::ValueTree& tree)
    : ValueTreeWrapper (ID, tree)
{
}

void RuntimeProperties::initValueTree()
{
    // Each call appends one more identity child, and getQuorvaneAppInfo only ever returns the
    // first one.
    const AppInfoProperties appInfo (true);
    state.appendChild (appInfo.state, nullptr);

    // The cast stores the zero as an int64 var rather than an int, which matches the type this key
    // documents.
    setValue ((juce::int64) 0, ProductManualDataId, false);
    setValue (0, ProductManualDataSizeId, false);
    setValue (juce::String(), ProductManualFileLocationId, false);
    // The key is written as the negation of its current value. On a fresh tree the key is absent,
    // the void var converts to false, and so true is stored.
    setValue (!(bool) state[QuitAppId], QuitAppId, false);
}

AppInfoProperties RuntimeProperties::getQuorvaneAppInfo() const
{
    // getChildWithName yields an invalid tree when no child of that type exists, so the returned
    // wrapper then holds no tree.
    return AppInfoProperties (state.getChildWithName (AppInfoProperties::ID));
}
