#include "StatusItem.h"

#include "TrayHost.h"
#include "internal/StatusBarState.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace StatusBar
{

class StatusItem::Icon : public juce::SystemTrayIconComponent
{
public:
    explicit Icon (std::function<void (const juce::MouseEvent&)> handler)
        : onMouseDown (std::move (handler))
    {
        setSize (iconSize, iconSize);
        Internal::getState().statusItemIcons.add (this);
    }

    ~Icon() override
    {
        Internal::getState().statusItemIcons.removeFirstMatchingValue (this);
    }

    void mouseDown (const juce::MouseEvent& event) override
    {
        if (onMouseDown)
            onMouseDown (event);
    }

private:
    std::function<void (const juce::MouseEvent&)> onMouseDown;
};

namespace
{
    // JUCE's tray component opens a native window at once, which needs a display; and where
    // no tray host takes it in, the window stands alone where nobody looks for it, while its
    // peer still wakes the process for every screen refresh.
    bool canPutUpIcon()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return false;

        return Internal::getState().simulatedTrayHost || TrayHost::isPresent();
    }
} // namespace

StatusItem::StatusItem (std::function<void (const juce::MouseEvent&)> onMouseDown)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (canPutUpIcon())
        icon = std::make_unique<Icon> (std::move (onMouseDown));
}

StatusItem::~StatusItem()
{
    JUCE_ASSERT_MESSAGE_THREAD
}

void StatusItem::setIconImage (const juce::Image& image)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (icon != nullptr)
        icon->setIconImage (image, image);
}

bool StatusItem::isShowing() const
{
    return icon != nullptr && icon->isOnDesktop() && icon->isVisible();
}

juce::Rectangle<int> StatusItem::getScreenBounds() const
{
    return isShowing() ? icon->getScreenBounds() : juce::Rectangle<int>();
}

} // namespace StatusBar
