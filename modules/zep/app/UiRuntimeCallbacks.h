/*
    Zepsonic::Properties::UiRuntimeCallbacks: listens to a "UiRuntimeProperties" tree and calls
    onIsActiveWindow when "IsActiveWindow" changes. Its owner (the main window) points it at the
    runtime tree with init(). Message thread only.
*/

#pragma once

#include "UiRuntimeProperties.h"

#include <functional>

namespace Zepsonic::Properties
{

class UiRuntimeCallbacks : public virtual UiRuntimeProperties
{
public:
    /** Holds no tree until init(). */
    UiRuntimeCallbacks();

    ~UiRuntimeCallbacks() override;

    UiRuntimeCallbacks (const UiRuntimeCallbacks&) = delete;
    UiRuntimeCallbacks& operator= (const UiRuntimeCallbacks&) = delete;

    std::function<void()> onTreeRedirected;
    std::function<void (bool)> onIsActiveWindow;

    void valueTreeRedirected (juce::ValueTree& redirected) override;

    /** Called when the wrapper is pointed at another tree, before onTreeRedirected. */
    virtual void propertiesUpdated() {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
};

} // namespace Zepsonic::Properties
