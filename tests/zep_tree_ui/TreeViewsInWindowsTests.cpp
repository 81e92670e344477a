/*
 * Shows ValueTreeDebugComponent and Editor in real desktop windows and drives them as a user
 * would, sending mouse events through the window's peer and typing into label editors. It then
 * checks tree state and pixel snapshots. Window holds the component under test without owning it.
 * waitUntilShowing pumps the message loop until the window is showing, has a peer and is active,
 * and click relies on that peer. differingPixels and brightPixels count pixels within an area of
 * snapshots of the same size.
 */
#include "Editor.h"
#include "TestSupport.h"
#include "ValueTreeDebugComponent.h"

#include <gtest/gtest.h>

using namespace Zepsonic::ValueTreeUI;

namespace
{
/** A window on the desktop holding content (not owned). */
struct Window : public juce::DocumentWindow
{
    Window (juce::Component& content, int width, int height)
        : juce::DocumentWindow ("Test", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (false);
        // A zero-height, non-native title bar leaves no caption above the content.
        setTitleBarHeight (0);
        setContentNonOwned (&content, false);
        centreWithSize (width, height);
        setVisible (true);
    }

    // The content belongs to the test, so it is only detached here before the window is destroyed.
    ~Window() override { clearContentComponent(); }
    void closeButtonPressed() override {}

    /** Pumps until the windowing system has shown the window. */
    bool waitUntilShowing()
    {
        return quorvanetest::runMessageLoopUntil ([this]
                                                  { return isShowing() && getPeer() != nullptr && isActiveWindow(); });
    }
};

void click (juce::Component& component, juce::Point<int> localPosition)
{
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    // handleMouseEvent takes positions in the peer's top-level component, so the point is
    // converted from the target's own coordinates.
    const auto at = peer->getComponent().getLocalPoint (&component, localPosition).toFloat();

    // Three events at one point: no buttons as a move onto the target, the left button held as a
    // press, then no buttons again as the release.
    for (auto buttons : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
}

int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

    return count;
}
} // namespace

TEST (TreeViewsInWindows, InspectorShowsTheTreeAndTheClickedNodesProperties)
{
    juce::ValueTree tree ("Root");
    tree.setProperty ("rootValue", 1, nullptr);
    juce::ValueTree child ("Child");
    child.setProperty ("first", "alpha", nullptr);
    child.setProperty ("second", 2, nullptr);
    tree.appendChild (child, nullptr);

    ValueTreeDebugComponent inspector (tree);
    inspector.setColour (ValueTreeDebugComponent::backgroundColourId, juce::Colours::black);
    // Open items let the child row be laid out, so it has a position to click.
    inspector.getTreeView().setDefaultOpenness (true);
    Window window (inspector, 400, 200);
    ASSERT_TRUE (window.waitUntilShowing());

    auto* childItem = inspector.getTreeView().getRootItem()->getSubItem (0);
    // The row has no height until the tree view has laid it out through the message loop.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return childItem->getItemPosition (true).getHeight() > 0; }));
    const auto childRow = childItem->getItemPosition (true);
    // Clicks 20 pixels in from the row's left edge, at its vertical centre.
    click (inspector.getTreeView(), childRow.getCentre().withX (childRow.getX() + 20));

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return inspector.getPanel().getTree() == child; }))
        << childRow.toString() << " selected " << childItem->isSelected();
    EXPECT_EQ (inspector.getPanel().getRows().getNames(), juce::StringArray ({ "first", "second" }));

    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    // Light text must appear in the top 40 pixels of the tree view on its black background; the
    // pixel at (1, 199) is in the bottom row of the 200-high window.
    const auto treeArea = inspector.getTreeView().getBoundsInParent().withHeight (40);
    EXPECT_GT (brightPixels (image, treeArea), 30) << "the type names are drawn in the tree view";
    EXPECT_TRUE (image.getPixelAt (1, 199) == juce::Colours::black) << "the background colour fills the component";
}

TEST (TreeViewsInWindows, EditorTakesTypedNumbersAndCollapsesOnClick)
{
    juce::ValueTree tree ("Root");
    tree.setProperty ("Title", "x", nullptr);
    juce::ValueTree numbers ("Numbers");
    numbers.setProperty ("I", 5, nullptr);
    numbers.setProperty ("F", 1.5, nullptr);
    tree.appendChild (numbers, nullptr);

    Editor editor;
    Window window (editor, 400, 300);
    editor.setTree (tree);
    ASSERT_TRUE (window.waitUntilShowing());

    auto* numbersRow = dynamic_cast<ChildItem*> (editor.getRootItem()->getChildItem (0));
    ASSERT_NE (numbersRow, nullptr);
    auto& intLabel = numbersRow->getPropertyItem (0)->getLabel();

    intLabel.showEditor();
    auto* field = intLabel.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    field->setText ({});
    field->insertTextAtCaret ("4a.2");
    EXPECT_EQ (field->getText(), "42") << "an I property takes digits only";
    intLabel.hideEditor (false);
    EXPECT_EQ (numbers["I"], juce::var (42));

    auto& doubleLabel = numbersRow->getPropertyItem (1)->getLabel();
    doubleLabel.showEditor();
    ASSERT_NE (doubleLabel.getCurrentTextEditor(), nullptr);
    doubleLabel.getCurrentTextEditor()->setText ({});
    // Whether or not the field filters the x, the value stored for F must be 2.5.
    doubleLabel.getCurrentTextEditor()->insertTextAtCaret ("2.5x");
    doubleLabel.hideEditor (false);
    EXPECT_EQ (numbers["F"], juce::var (2.5));

    auto* root = editor.getRootItem();
    const auto expandedHeight = root->getHeight();
    auto& button = numbersRow->getExpandButton();
    ASSERT_TRUE (button.isShowing());

    const auto before = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    click (button, button.getLocalBounds().getCentre());
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return !numbersRow->isExpanded(); }));
    EXPECT_EQ (root->getHeight(), expandedHeight - 28) << "collapsed: the second property row is hidden";

    const auto after = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    // The button's area in window coordinates, the only region where the before and after
    // snapshots are compared.
    const auto caretArea = window.getLocalArea (&button, button.getLocalBounds());
    EXPECT_GT (brightPixels (before, caretArea), 20) << "a caret is drawn";
    EXPECT_GT (differingPixels (before, after, caretArea), 10) << "the caret turns from down to right";
}
