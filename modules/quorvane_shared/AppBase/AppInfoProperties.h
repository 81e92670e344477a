/*
    AppInfoProperties: schema of this run's identity ("AppInfoProperties"), a child of the
    runtime tree made fresh at every start: a random byte "AppIdentifier" and a random
    "AppUuid". The server hands both to its clients as its own identity.

    Built over the runtime tree's child by whoever reads it. Message thread only.
*/

#pragma once

#include "ValueTreeWrapper.h"

class AppInfoProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;

    static const juce::Identifier AppIdentifierId; // int 0..255, read as a byte
    static const juce::Identifier AppUuidId;       // "AppUuid", the same key as Zepsonic::ZepApp::AppUuidId
    static const juce::Identifier AppTypeId;       // declared only

    /** With createNew a fresh tree holding a new identity is made. */
    explicit AppInfoProperties (bool createNew = false);

    /** Adopts `tree` when it is an "AppInfoProperties" tree; otherwise holds no tree. */
    explicit AppInfoProperties (const juce::ValueTree& tree);

    void initValueTree() override;
    void processValueTree() override {}

    /** One plus a random number below 65535, reduced to its low byte: 0 to 255. */
    static int makeAppIdentifier();
};
