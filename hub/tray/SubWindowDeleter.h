/*
    SubWindowDeleter: the check that removes the More sub-window once the pointer has left it:
    every 100 ms it deletes the sub-window that the More button holds, unless the pointer lies
    inside it, and stops ticking once no sub-window is left. It owns nothing.

    Owned by MoreButton, which deletes or replaces it. Message thread only.
*/

#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace Quorvane
{

class HubSystemTraySubWindow;

class SubWindowDeleter : public juce::Timer
{
public:
    static constexpr int intervalMs = 100;

    /** subWindowToWatch is the More button's own pointer, which this deleter resets. */
    explicit SubWindowDeleter (std::unique_ptr<HubSystemTraySubWindow>& subWindowToWatch);
    ~SubWindowDeleter() override;

    void timerCallback() override;

private:
    std::unique_ptr<HubSystemTraySubWindow>& subWindow;

    JUCE_DECLARE_NON_COPYABLE (SubWindowDeleter)
};

} // namespace Quorvane
