/*
 * Lays out and paints the tray popup's panel. computeLayout turns a size into every area as plain
 * numbers; resized stores the title area and separators for paint and gives the children their
 * bounds; paint draws the background, the title and the lines in the current appearance.
 */
#include "SystemTrayContent.h"

#include "Appearance.h"
#include "PartiscopeFonts.h"
#include "TrayPlacement.h"

namespace Quorvane
{
namespace
{
    constexpr int margin = 11;
    constexpr int buttonHeight = 23;
    constexpr int sideInset = 15;
    constexpr int titleHeight = 16;
    constexpr int moreAreaHeight = 33;
    constexpr int listTopLimit = 37;
    constexpr int listInset = 9;
} // namespace

SystemTrayContent::Layout SystemTrayContent::computeLayout (int width, int height) noexcept
{
    Layout layout;

    auto work = juce::Rectangle<int> (width, height).withTrimmedTop (margin).withTrimmedBottom (margin);
    layout.quitButton = work.removeFromBottom (buttonHeight);
    work.removeFromBottom (margin);

    auto inner = work.reduced (sideInset, 0);
    layout.titleArea = inner.removeFromTop (titleHeight);
    layout.moreArea = inner.removeFromBottom (moreAreaHeight);
    // The More button takes the Quit button's size, centred in moreArea: at 214x200 the Quit
    // button is 0,166,214x23 and moreArea 15,122,184x33, so More lands at 0,127.
    layout.moreButton = layout.quitButton.withCentre ({ layout.moreArea.getX() + layout.moreArea.getWidth() / 2,
                                                        layout.moreArea.getY() + moreAreaHeight / 2 });

    const auto left = (float) layout.moreArea.getX();
    const auto right = (float) layout.moreArea.getRight();
    // listTop is capped at moreArea's top, so a short panel gives the list zero height, never a
    // negative one; at 214x200 the list is 9,37,196x85.
    const auto listTop = juce::jmin (listTopLimit, layout.moreArea.getY());

    // The three lines run across moreArea's width at the list's top and at moreArea's top and
    // bottom: y 37, 122 and 155 at 214x200.
    layout.separators = { juce::Line<float> (left, (float) listTop, right, (float) listTop),
                          juce::Line<float> (left, (float) layout.moreArea.getY(), right, (float) layout.moreArea.getY()),
                          juce::Line<float> (left, (float) layout.moreArea.getBottom(), right, (float) layout.moreArea.getBottom()) };

    layout.list = { listInset,
                    listTop,
                    juce::jmax (0, width - 2 * listInset),
                    juce::jmax (0, layout.moreArea.getY() - listTop) };
    return layout;
}

SystemTrayContent::SystemTrayContent (QuorvaneApp& app, HubSystemTrayWindow& window)
    : QVObject (app, 0),
      portConfigurationList (app),
      moreButton (app, window)
{
    JUCE_ASSERT_MESSAGE_THREAD

    setWantsKeyboardFocus (true);
    // Setting the size runs resized, so the children get their bounds at once; 200 is only the
    // starting height.
    setSize (TrayPlacement::popupWidth, 200);

    addAndMakeVisible (quitButton);
    addAndMakeVisible (moreButton);
    addAndMakeVisible (portConfigurationList);
}

SystemTrayContent::~SystemTrayContent() = default;

void SystemTrayContent::paint (juce::Graphics& g)
{
    // The appearance is read on each paint, so a switch between dark and light shows at the next
    // repaint.
    const auto dark = StatusBar::Appearance::isDark();

    g.setColour (juce::Colour (dark ? 0xFF171717 : 0xFFEEEDED));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);

    auto font = Partiscope::Fonts::RobotoMedium();
    font.setHeight (14.0f);
    font.setBold (true);
    g.setFont (font);
    g.setColour (dark ? juce::Colours::white : juce::Colours::black);
    g.drawText ("Port Configuration", titleArea, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (dark ? 0xFF2B2B2B : 0xFFE5E5E5));

    for (const auto& line : separators)
        g.drawLine (line, 1.0f);
}

void SystemTrayContent::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());

    titleArea = layout.titleArea;
    moreArea = layout.moreArea;
    separators = layout.separators;

    quitButton.setBounds (layout.quitButton);
    moreButton.setBounds (layout.moreButton);
    portConfigurationList.setBounds (layout.list);
}

} // namespace Quorvane
