/*
 * Defines the persisted tree's identifiers and reads and writes the next page, checking stored
 * numbers. Changes to the page key are forwarded to onNextPageToShow once listenForChanges has
 * registered the wrapper.
 */
#include "installer/core/AppProperties.h"

const juce::Identifier AppProperties::ID ("AppProperties");
const juce::Identifier AppProperties::NextPageToShowId ("NextPageToShow");
const juce::Identifier AppProperties::ManifestId ("Manifest");

AppProperties::AppProperties()
    : ValueTreeWrapper (ID, {})
{
}

AppProperties::PageType AppProperties::getNextPageToShow() const
{
    // The tree may come from a state file: a number that names no page reads as the first one.
    const auto stored = (int) state.getProperty (NextPageToShowId, 0);
    // For example, 2 reads as result, while 3 or -1 read as welcome.
    return juce::isPositiveAndNotGreaterThan (stored, (int) result) ? (PageType) stored : welcome;
}

void AppProperties::setNextPageToShow (PageType page)
{
    setValue ((int) page, NextPageToShowId, false);
}

juce::ValueTree AppProperties::getManifest() const
{
    return state.getChildWithName (ManifestId);
}

void AppProperties::initValueTree()
{
    setNextPageToShow (welcome);
}

void AppProperties::listenForChanges()
{
    // Registers only while listening is false.
    if (!listening)
        startListening();
}

void AppProperties::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == NextPageToShowId && onNextPageToShow)
        onNextPageToShow (getNextPageToShow());
}
