/*
    Page: base of the installer's three pages. It paints the header every page shares (the
    installer icon top right, the application name as title and "Installer v" with the version
    below it) and holds listening wrappers on the installer's two trees, whose callback members
    a page may set, and a wrapper on the carried manifest.

    Owned by the page host UI, which deletes a page when it shows another. Message thread only.
*/

#pragma once

#include "installer/core/AppProperties.h"
#include "installer/core/ManifestProperties.h"
#include "installer/core/RuntimeProperties.h"
#include "installer/pages/InstallerSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Page : public juce::Component
{
public:
    Page (const Installer::InstallerSession& session, AppProperties::PageType type);
    ~Page() override;

    AppProperties::PageType getPageType() const noexcept { return pageType; }

    /** The header's three areas in a page of this width. */
    struct HeaderLayout
    {
        juce::Rectangle<float> iconArea, titleArea, subtitleArea;
    };
    static HeaderLayout getHeaderLayout (int width);

    static constexpr juce::uint32 textColour = 0xFFFDFEFE;

    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    const AppProperties::PageType pageType;
    const Installer::InstallerSession session;

    AppProperties appProperties;
    RuntimeProperties runtimeProperties;
    ManifestProperties manifest{ ManifestProperties::ManifestSource::none };

    juce::Image installerIcon;
    juce::Rectangle<float> iconArea, titleArea, subtitleArea;

    /** Sets the three header areas; every page's resized calls it. */
    void layOutHeader();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Page)
};
