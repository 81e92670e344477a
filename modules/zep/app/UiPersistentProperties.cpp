/*
 * Defines the keys of the persistent UI tree and reads and writes them. The default window size
 * given at construction is used only when initValueTree fills a fresh tree.
 */
#include "UiPersistentProperties.h"

#include "WindowPlacement.h"

namespace Zepsonic::Properties
{

const juce::Identifier UiPersistentProperties::ID ("UiPersistentProperties");
const juce::Identifier UiPersistentProperties::WindowPositionId ("windowPosition");
const juce::Identifier UiPersistentProperties::ZoomId ("Zoom");

UiPersistentProperties::UiPersistentProperties (bool createNew)
    : ValueTreeWrapper (ID, juce::ValueTree())
{
    if (createNew)
        init (juce::ValueTree(), true, false);
}

UiPersistentProperties::UiPersistentProperties (int width, int height)
    : ValueTreeWrapper (ID, juce::ValueTree()),
      defaultWidth (width),
      defaultHeight (height)
{
}

UiPersistentProperties::UiPersistentProperties (const juce::ValueTree& tree, int width, int height)
    : ValueTreeWrapper (ID, tree),
      defaultWidth (width),
      defaultHeight (height)
{
}

UiPersistentProperties::UiPersistentProperties (const ValueTreeWrapper& other, int width, int height)
    : ValueTreeWrapper (other),
      defaultWidth (width),
      defaultHeight (height)
{
}

void UiPersistentProperties::initValueTree()
{
    // Example: a primary display at (0, 0), 1920 by 1080, with a default of 800 by 600 gives (560,
    // 240, 800, 600); with no primary display the rectangle is (0, 0, 800, 600).
    auto position = WindowPlacement::centredInOrAtOrigin (WindowPlacement::getPrimaryDisplayTotalArea(),
                                                          defaultWidth,
                                                          defaultHeight);
    // Stored as text such as "560 240 800 600", which getWindowPosition parses back.
    setValue<juce::String> (position.toString(), WindowPositionId, false);
    setValue<float> (1.0f, ZoomId, false);
}

float UiPersistentProperties::getZoom() const
{
    // The stored var is read as a double and then narrowed to float.
    return (float) (double) state.getProperty (ZoomId);
}

juce::Rectangle<int> UiPersistentProperties::getWindowPosition() const
{
    return juce::Rectangle<int>::fromString (state.getProperty (WindowPositionId).toString());
}

void UiPersistentProperties::setWindowPosition (juce::Rectangle<int> position, bool notifySelf)
{
    setValue<juce::String> (position.toString(), WindowPositionId, notifySelf);
}

} // namespace Zepsonic::Properties
