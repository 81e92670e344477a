/*
    Partiscope::UiPersistentProperties: the user-interface state schema of the orchestration
    product. It extends the base library's "UiPersistentProperties" tree with the keys of that
    product's screens. The hub's tray creates it once as a child of the application tree so
    that the settings file keeps it; the hub reads none of its keys.

    Owned by the tray's input-device window; message thread only.
*/

#pragma once

#include "UiPersistentProperties.h"

namespace Partiscope
{

class UiPersistentProperties : public virtual Zepsonic::Properties::UiPersistentProperties
{
public:
    static const juce::Identifier ShowQuitMessageId;
    static const juce::Identifier SettingsBoundsId;
    static const juce::Identifier UIViewId;
    static const juce::Identifier MatrixSelectionThresholdId;
    static const juce::Identifier PortFieldXPosition;
    static const juce::Identifier FirstPluginFieldXPosition;
    static const juce::Identifier NameFieldXPosition;
    static const juce::Identifier PerformPageNumberId;
    static const juce::Identifier ScrollPositionId;
    static const juce::Identifier NumMultipadsPerPageHorizontalId;
    static const juce::Identifier NumMultipadsPerPageVerticalId;
    static const juce::Identifier DisplayOrientationId;

    static constexpr int settingsWidth = 800;
    static constexpr int settingsHeight = 700;

    /** Holds no tree until init(); default window size 0 by 0. With createNew a fresh tree
        holding every default is made. */
    explicit UiPersistentProperties (bool createNew = false);

    ~UiPersistentProperties() override = default;

    void initValueTree() override;

    /** An adopted tree keeps its values as they are. */
    void processValueTree() override {}
};

} // namespace Partiscope
