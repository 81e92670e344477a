/*
    RuntimeProperties: schema of the runtime tree ("RuntimeProperties"), built fresh at every
    start and never saved. It carries commands and flags that the parts of an application
    exchange while it runs, and the child "AppInfoProperties" with this run's identity.

    RuntimeCallbacks and the hub's ServerRuntimeProperties derive from it virtually, so that
    one object holding both has one wrapper. Message thread only, except setAsync.
*/

#pragma once

#include "AppInfoProperties.h"
#include "ValueTreeWrapper.h"

class RuntimeProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;

    static const juce::Identifier ToggleAppCommandId;          // int, a command number
    static const juce::Identifier NumAvailablePortsId;         // int
    static const juce::Identifier AppSuspendedFlag;            // trigger
    static const juce::Identifier AppResumedFlag;              // trigger
    static const juce::Identifier LogicModeAvailableId;        // bool
    static const juce::Identifier PartiscopeOperatingSystemId; // int
    static const juce::Identifier QuitAppId;                   // bool, flipped to trigger
    static const juce::Identifier ProductManualDataId;         // int64
    static const juce::Identifier ProductManualDataSizeId;     // int
    static const juce::Identifier ProductManualFileLocationId; // string

    /** With createNew a fresh tree holding the defaults and a new identity child is made. */
    explicit RuntimeProperties (bool createNew = false);

    /** Adopts `tree` when it is a "RuntimeProperties" tree; otherwise holds no tree. */
    explicit RuntimeProperties (const juce::ValueTree& tree);

    void initValueTree() override;

    /** The runtime tree's first "AppInfoProperties" child; holds no tree when there is none. */
    AppInfoProperties getQuorvaneAppInfo() const;
};
