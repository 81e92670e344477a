/*
 * Reports changes to one key, IsActiveWindow, in the top level of a UiRuntimeProperties tree to
 * the owner's function.
 */
#include "UiRuntimeCallbacks.h"

namespace Zepsonic::Properties
{

UiRuntimeCallbacks::UiRuntimeCallbacks()
    : UiRuntimeProperties (false)
{
    startListening();
}

UiRuntimeCallbacks::~UiRuntimeCallbacks() = default;

void UiRuntimeCallbacks::valueTreeRedirected (juce::ValueTree&)
{
    propertiesUpdated();

    if (onTreeRedirected)
        onTreeRedirected();
}

void UiRuntimeCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Changes to other keys or in child trees are dropped, as is any change while no function is
    // set.
    if (tree != state || key != IsActiveWindowId || !onIsActiveWindow)
        return;

    onIsActiveWindow ((bool) state.getProperty (key));
}

} // namespace Zepsonic::Properties
