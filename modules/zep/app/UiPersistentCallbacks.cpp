/*
 * Turns changes in the top level of a UiPersistentProperties tree into calls of the owner's
 * functions, one per key. Every constructor uses a default size of 0 by 0 and starts listening
 * once the wrapper is built.
 */
#include "UiPersistentCallbacks.h"

namespace Zepsonic::Properties
{

UiPersistentCallbacks::UiPersistentCallbacks()
    : UiPersistentProperties (0, 0)
{
    startListening();
}

UiPersistentCallbacks::UiPersistentCallbacks (const UiPersistentProperties& source)
    : UiPersistentProperties (static_cast<const ValueTreeWrapper&> (source), 0, 0)
{
    startListening();
}

UiPersistentCallbacks::UiPersistentCallbacks (const UiPersistentCallbacks& other)
    : UiPersistentProperties (static_cast<const ValueTreeWrapper&> (other), 0, 0)
{
    startListening();
}

UiPersistentCallbacks::~UiPersistentCallbacks() = default;

void UiPersistentCallbacks::valueTreeRedirected (juce::ValueTree&)
{
    propertiesUpdated();

    if (onTreeRedirected)
        onTreeRedirected();
}

void UiPersistentCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Property changes in child trees also reach this listener and are ignored here.
    if (tree != state)
        return;

    if (key == WindowPositionId && onWindowPosition)
    {
        onWindowPosition (getWindowPosition());
        return;
    }

    if (key == ZoomId && onZoom)
        onZoom (getZoom());
}

} // namespace Zepsonic::Properties
