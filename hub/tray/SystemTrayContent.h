/*
    SystemTrayContent: what the tray's popup shows: a rounded panel with the title "Port
    Configuration", the port configuration list, the More button and the Quit button, separated
    by thin lines, in the dark or light appearance of the moment it paints.

    Owned by HubSystemTrayWindow, built anew with every popup. Message thread only.
*/

#pragma once

#include "MoreButton.h"
#include "PortConfigurationList.h"
#include "QVObject.h"
#include "SystemTrayQuitButton.h"

#include <array>

namespace Quorvane
{

class HubSystemTrayWindow;

class SystemTrayContent : public juce::Component,
                          public QVObject
{
public:
    /** Where everything of a content of the given size stands. */
    struct Layout
    {
        juce::Rectangle<int> titleArea, moreArea, moreButton, quitButton, list;
        std::array<juce::Line<float>, 3> separators;
    };

    static Layout computeLayout (int width, int height) noexcept;

    SystemTrayContent (QuorvaneApp& app, HubSystemTrayWindow& window);
    ~SystemTrayContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    PortConfigurationList& getPortConfigurationList() noexcept { return portConfigurationList; }
    SystemTrayQuitButton& getQuitButton() noexcept { return quitButton; }
    MoreButton& getMoreButton() noexcept { return moreButton; }

private:
    juce::Rectangle<int> titleArea, moreArea;
    std::array<juce::Line<float>, 3> separators;

    PortConfigurationList portConfigurationList;
    SystemTrayQuitButton quitButton;
    MoreButton moreButton;

    JUCE_DECLARE_NON_COPYABLE (SystemTrayContent)
};

} // namespace Quorvane
