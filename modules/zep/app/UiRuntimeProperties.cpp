/*
 * Defines the runtime UI tree's type and its single key; a wrapper starts with no tree, with a
 * fresh empty one, or with an adopted one.
 */
#include "UiRuntimeProperties.h"

namespace Zepsonic::Properties
{

const juce::Identifier UiRuntimeProperties::ID ("UiRuntimeProperties");
const juce::Identifier UiRuntimeProperties::IsActiveWindowId ("IsActiveWindow");

UiRuntimeProperties::UiRuntimeProperties (bool createNew)
    : ValueTreeWrapper (ID, juce::ValueTree())
{
    if (createNew)
        init (juce::ValueTree(), true, false);
}

UiRuntimeProperties::UiRuntimeProperties (const juce::ValueTree& tree)
    : ValueTreeWrapper (ID, tree)
{
}

} // namespace Zepsonic::Properties
