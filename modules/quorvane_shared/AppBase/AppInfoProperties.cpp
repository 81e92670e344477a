/*
 * Defines the keys of the run-identity schema. initValueTree() fills a new tree with a random byte
 * identifier and a fresh UUID string.
 */
#include "AppInfoProperties.h"

const juce::Identifier AppInfoProperties::ID ("AppInfoProperties");
const juce::Identifier AppInfoProperties::AppIdentifierId ("AppIdentifier");
const juce::Identifier AppInfoProperties::AppUuidId ("AppUuid");
const juce::Identifier AppInfoProperties::AppTypeId ("AppType");

AppInfoProperties::AppInfoProperties (bool createNew)
    : ValueTreeWrapper (ID, {})
{
    if (createNew)
        init ({}, true, false);
}

AppInfoProperties::AppInfoProperties (const juce::ValueTree& tree)
    : ValueTreeWrapper (ID, tree)
{
}

int AppInfoProperties::makeAppIdentifier()
{
    const auto r = 1 + juce::Random::getSystemRandom().nextInt (65535);
    // r lies in 1..65535, so the remainder covers 0..255: 256 gives 0 and 257 gives 1.
    return r % 256;
}

void AppInfoProperties::initValueTree()
{
    // Runs on each new tree, so each start gets a new identifier and UUID.
    setValue (makeAppIdentifier(), AppIdentifierId, false);
    setValue (juce::Uuid().toString(), AppUuidId, false);
}
