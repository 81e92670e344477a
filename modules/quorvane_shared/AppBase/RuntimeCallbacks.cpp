#include "RuntimeCallbacks.h"

#include "ConnectionProperties.h"

namespace
{
/** The keys in the order in which they are compared, each with what its change calls. */
struct KeyHandler
{
    const juce::Identifier* key;
    void (*dispatch) (RuntimeCallbacks&, const juce::var&);
};

template <typename Function, typename... Args>
void callIfSet (const Function& function, Args&&... args)
{
    if (function)
        function (std::forward<Args> (args)...);
}

const KeyHandler keyHandlers[] = {
    { &RuntimeProperties::ToggleAppCommandId, [] (RuntimeCallbacks& c, const juce::var& v)
      {
          if (const auto command = (int) v; command != 0)
              callIfSet (c.onToggleAppCommand, command);
      } },
    { &RuntimeProperties::AppSuspendedFlag, [] (RuntimeCallbacks& c, const juce::var&)
      { callIfSet (c.onAppSuspended); } },
    { &RuntimeProperties::AppResumedFlag, [] (RuntimeCallbacks& c, const juce::var&)
      { callIfSet (c.onAppResumed); } },
    { &RuntimeProperties::QuitAppId, [] (RuntimeCallbacks& c, const juce::var&)
      { callIfSet (c.onQuitApp); } },
    { &RuntimeProperties::NumAvailablePortsId, [] (RuntimeCallbacks& c, const juce::var& v)
      { callIfSet (c.onNumAvailablePorts, (int) v); } },
    { &RuntimeProperties::LogicModeAvailableId, [] (RuntimeCallbacks& c, const juce::var& v)
      { callIfSet (c.onLogicModeAvailable, (bool) v); } },
    { &RuntimeProperties::PartiscopeOperatingSystemId, [] (RuntimeCallbacks& c, const juce::var& v)
      { callIfSet (c.onOperatingSystem, (int) v); } },
};
} // namespace

// RuntimeProperties is a virtual base: a class derived from this one builds it itself, and the
// initialisers below are then skipped. The bodies make up for a base that such a class built
// without a tree, so the constructors keep their meaning however deep the derivation; a most
// derived class that built the base with a tree of its own is left as it is.

RuntimeCallbacks::RuntimeCallbacks (bool createNew)
    : RuntimeProperties (createNew)
{
    if (createNew && !state.isValid())
        init ({}, true, false);

    startListening();
}

RuntimeCallbacks::RuntimeCallbacks (const juce::ValueTree& tree)
    : RuntimeProperties (tree)
{
    if (!state.isValid() && tree.hasType (ID))
        state = tree;

    startListening();
}

RuntimeCallbacks::~RuntimeCallbacks() = default;

void RuntimeCallbacks::valueTreeRedirected (juce::ValueTree&)
{
    propertiesUpdated();
    callIfSet (onTreeRedirected);
}

void RuntimeCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (tree != state)
        return;

    for (auto& handler : keyHandlers)
    {
        if (*handler.key == key)
        {
            handler.dispatch (*this, state[key]);
            return;
        }
    }
}

void RuntimeCallbacks::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != state || !child.hasType (ConnectionProperties::ID) || !onConnectionAdded)
        return;

    const ConnectionProperties connection (state.getChildWithName (ConnectionProperties::ID));
    onConnectionAdded (connection);
}

void RuntimeCallbacks::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != state || !child.hasType (ConnectionProperties::ID))
        return;

    callIfSet (onConnectionRemoved);
}
