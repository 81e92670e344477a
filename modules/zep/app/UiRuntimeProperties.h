/*
    Zepsonic::Properties::UiRuntimeProperties: schema of the runtime user-interface tree
    "UiRuntimeProperties", a child of the runtime tree that is never saved. It tells whether the
    main window is the active window. Message thread only.
*/

#pragma once

#include "ValueTreeWrapper.h"

namespace Zepsonic::Properties
{

class UiRuntimeProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;
    static const juce::Identifier IsActiveWindowId;

    /** Holds no tree until init(); with createNew a fresh (empty) tree is made. */
    explicit UiRuntimeProperties (bool createNew = false);

    /** Adopts tree when it is of type "UiRuntimeProperties"; otherwise holds no tree. */
    explicit UiRuntimeProperties (const juce::ValueTree& tree);

    ~UiRuntimeProperties() override = default;

    /** The key has no default, so a new tree stays empty. */
    void initValueTree() override {}
};

} // namespace Zepsonic::Properties
