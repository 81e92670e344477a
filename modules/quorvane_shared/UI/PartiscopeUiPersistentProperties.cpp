/*
 * Defines the key names of the product's user-interface tree and the defaults that a fresh tree
 * gets. initValueTree first lets the base class write its own defaults. It then adds this class's
 * keys and writes Zoom again, so this class's value is the one a new tree holds.
 */
#include "PartiscopeUiPersistentProperties.h"

#include "WindowPlacement.h"

namespace Partiscope
{

const juce::Identifier UiPersistentProperties::ShowQuitMessageId ("ShowQuitMessage");
const juce::Identifier UiPersistentProperties::SettingsBoundsId ("SettingsBounds");
const juce::Identifier UiPersistentProperties::UIViewId ("UIView");
const juce::Identifier UiPersistentProperties::MatrixSelectionThresholdId ("MatrixSelectionThreshold");
const juce::Identifier UiPersistentProperties::PortFieldXPosition ("PortFieldXPosition");
const juce::Identifier UiPersistentProperties::FirstPluginFieldXPosition ("FirstPluginFieldXPosition");
const juce::Identifier UiPersistentProperties::NameFieldXPosition ("NameFieldXPosition");
const juce::Identifier UiPersistentProperties::PerformPageNumberId ("PerformPageNumber");
const juce::Identifier UiPersistentProperties::ScrollPositionId ("ScrollPosition");
const juce::Identifier UiPersistentProperties::NumMultipadsPerPageHorizontalId ("NumMultipadsPerPageHorizontal");
const juce::Identifier UiPersistentProperties::NumMultipadsPerPageVerticalId ("NumMultipadsPerPageVertical");
const juce::Identifier UiPersistentProperties::DisplayOrientationId ("DisplayOrientation");

using Base = Zepsonic::Properties::UiPersistentProperties;

UiPersistentProperties::UiPersistentProperties (bool createNew)
    : Base (0, 0)
{
    // The base constructor cannot create the tree: only here does initValueTree reach this
    // class's defaults.
    if (createNew)
        init (juce::ValueTree(), true, false);
}

void UiPersistentProperties::initValueTree()
{
    // The base defaults come first, so the writes below win for any key that both set, Zoom
    // included.
    Base::initValueTree();

    // The bounds are computed when the tree is made, from the primary display's user area at that
    // moment and the 800 by 700 settings size. They are stored as text.
    auto settingsBounds = Zepsonic::WindowPlacement::centredInOrAtOrigin (Zepsonic::WindowPlacement::getPrimaryDisplayUserArea(),
                                                                          settingsWidth,
                                                                          settingsHeight);

    setValue<bool> (true, ShowQuitMessageId, false);
    setValue<juce::String> (settingsBounds.toString(), SettingsBoundsId, false);
    setValue<float> (1.0f, Base::ZoomId, false);
    setValue<int> (0, UIViewId, false);
    setValue<float> (0.2f, MatrixSelectionThresholdId, false);
    setValue<int> (0, PortFieldXPosition, false);
    setValue<int> (0, FirstPluginFieldXPosition, false);
    setValue<int> (0, NameFieldXPosition, false);
    setValue<juce::int64> (0, PerformPageNumberId, false);
    setValue<float> (0.0f, ScrollPositionId, false);
    // A new tree starts with a grid of 20 by 10 multipads per page, at page 0 with the scroll
    // position at 0.
    setValue<int> (20, NumMultipadsPerPageHorizontalId, false);
    setValue<int> (10, NumMultipadsPerPageVerticalId, false);
    setValue<bool> (true, DisplayOrientationId, false);
}

} // namespace Partiscope
