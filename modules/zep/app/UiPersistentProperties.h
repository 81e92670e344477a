/*
    Zepsonic::Properties::UiPersistentProperties: schema of the persistent user-interface tree
    "UiPersistentProperties", a child of the application tree that the settings file saves with
    it. It holds the main window's rectangle ("windowPosition") and the zoom factor ("Zoom").

    Owned by whoever shows a window (the main window, the tray); message thread only.
*/

#pragma once

#include "ValueTreeWrapper.h"

#include <juce_graphics/juce_graphics.h>

namespace Zepsonic::Properties
{

class UiPersistentProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;
    static const juce::Identifier WindowPositionId;
    static const juce::Identifier ZoomId;

    /** Holds no tree until init(); with createNew a fresh tree holding the defaults is made (for
        a default window rectangle of no size). */
    explicit UiPersistentProperties (bool createNew);

    /** Holds no tree until init(); the size is that of the default window rectangle. */
    explicit UiPersistentProperties (int defaultWidth = 0, int defaultHeight = 0);

    /** Adopts tree when it is of type "UiPersistentProperties"; otherwise holds no tree. */
    explicit UiPersistentProperties (const juce::ValueTree& tree, int defaultWidth = 0, int defaultHeight = 0);

    /** Shares the other wrapper's tree, type and notifyOnlyOnChange; default size 0 by 0. */
    UiPersistentProperties (const ValueTreeWrapper& other, int defaultWidth, int defaultHeight);

    ~UiPersistentProperties() override = default;

    void initValueTree() override;

    /** "Zoom" narrowed to float; a missing value reads 0.0 and is not repaired. */
    virtual float getZoom() const;

    /** The stored "windowPosition" ((0, 0, 0, 0) when missing or unreadable). */
    juce::Rectangle<int> getWindowPosition() const;

    /** Stores the rectangle as "windowPosition" in its text form. */
    void setWindowPosition (juce::Rectangle<int> position, bool notifySelf);

    int defaultWidth = 0;
    int defaultHeight = 0;
};

} // namespace Zepsonic::Properties
