/*
    UI: the content of the installer's window. It paints the background picture and shows one
    page at a time, the one the persisted tree's NextPageToShow names, each time the runtime
    tree's ChangePage flips. The install page is shown only to a process with administrator
    rights (tested at that moment); without them the welcome page stands in for it.

    Owned by the main window from its creation to the end of the program. Message thread only.
*/

#pragma once

#include "installer/pages/Page.h"

#include <juce_gui_basics/juce_gui_basics.h>

class UI : public juce::Component
{
public:
    UI (const Installer::InstallerSession& session, int titleBarHeight);
    ~UI() override;

    /** Shows a page of this type, unless one is shown already; an unknown type changes nothing. */
    void showPage (AppProperties::PageType type);

    /** The page shown, or null. */
    Page* getCurrentPage() const noexcept { return currentPage.get(); }

    /** The background's placement: fill the area, keep the aspect, centred across, bottom aligned. */
    static constexpr int backgroundPlacement = juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::yBottom;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<Page> makePage (AppProperties::PageType type) const;

    const Installer::InstallerSession session;
    juce::Image background;
    AppProperties appProperties;
    RuntimeProperties runtimeProperties;
    std::unique_ptr<Page> currentPage;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UI)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UI)
};
