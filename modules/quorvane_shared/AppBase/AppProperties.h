/*
    AppProperties: schema of the persisted application tree ("AppProperties"). It carries the
    application's identity and, as children, the persisted trees of its parts; the settings
    file keeps it. A new tree holds only a random "AppUuid".

    Owned by the application object and by the MIDI application base, which wrap the same
    shared tree. Message thread only, except setAsync.
*/

#pragma once

#include "ValueTreeWrapper.h"

class AppProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;

    static const juce::Identifier AppUuidId;    // "AppUuid", the same key as Zepsonic::ZepApp::AppUuidId
    static const juce::Identifier VersionIntId; // written only when the application is named
    static const juce::Identifier VersionStringId;
    static const juce::Identifier AppNameId;
    static const juce::Identifier CompanyNameId;

    /** With createNew a fresh tree holding a new "AppUuid" is made. */
    explicit AppProperties (bool createNew = false);

    /** Adopts `tree` when it is an "AppProperties" tree; otherwise holds no tree. */
    explicit AppProperties (const juce::ValueTree& tree);

    void initValueTree() override;
};
