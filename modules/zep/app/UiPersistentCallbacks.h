/*
    Zepsonic::Properties::UiPersistentCallbacks: listens to a "UiPersistentProperties" tree and
    calls one function per changed key (window rectangle, zoom). Its owner (the main window)
    fills the functions and points it at the tree with init(). Message thread only.
*/

#pragma once

#include "UiPersistentProperties.h"

#include <functional>

namespace Zepsonic::Properties
{

class UiPersistentCallbacks : public virtual UiPersistentProperties
{
public:
    /** Holds no tree until init(); default size 0 by 0. */
    UiPersistentCallbacks();

    /** Listens to the tree of another wrapper; default size 0 by 0. */
    explicit UiPersistentCallbacks (const UiPersistentProperties& source);

    /** As above: a second listener on the same tree, with empty functions. */
    UiPersistentCallbacks (const UiPersistentCallbacks& other);
    UiPersistentCallbacks& operator= (const UiPersistentCallbacks&) = delete;

    ~UiPersistentCallbacks() override;

    std::function<void()> onTreeRedirected;
    std::function<void (const juce::Rectangle<int>&)> onWindowPosition;
    std::function<void (float)> onZoom;

    void valueTreeRedirected (juce::ValueTree& redirected) override;

    /** Called when the wrapper is pointed at another tree, before onTreeRedirected. */
    virtual void propertiesUpdated() {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
};

} // namespace Zepsonic::Properties
