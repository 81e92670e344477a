/*
 * One row of the tree view: the node's type as a title, an expand button, a row per visible
 * property and a nested ChildItem per child. refresh() rebuilds all rows whenever this node's
 * children change. Heights come from getHeightRequired recursively; relayoutEditor asks the
 * enclosing Editor to lay everything out again after a change. resized() places rows top to
 * bottom, clipping each to the space left.
 */
#include "ChildItem.h"

#include "Editor.h"
#include "PaginationButton.h"

namespace Zepsonic::ValueTreeUI
{
namespace
{
    bool isHiddenProperty (const juce::Identifier& name)
    {
        // Properties with these names get no row.
        return name == juce::Identifier ("Uuid") || name == juce::Identifier ("M") || name == juce::Identifier ("L");
    }
} // namespace

ChildItem::ChildItem (juce::ValueTree node, int depthOfRow)
    : Item (depthOfRow),
      tree (std::move (node)),
      expanded (depthOfRow <= 1)
{
    expandButton.setLookAndFeel (&expandButtonLAF);
    expandButton.setToggleState (expanded, juce::dontSendNotification);
    // Expanding changes this row's height, so the whole editor is laid out again.
    expandButton.onClick = [this]
    {
        expanded = expandButton.getToggleState();
        relayoutEditor();
    };
    addAndMakeVisible (expandButton);

    tree.addListener (this);
    refresh();
}

ChildItem::~ChildItem()
{
    tree.removeListener (this);
    expandButton.setLookAndFeel (nullptr);
}

void ChildItem::refresh()
{
    // The owned arrays delete the old rows; every row is rebuilt from the tree.
    propertyItems.clear();
    childItems.clear();

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (isHiddenProperty (name))
            continue;

        addAndMakeVisible (propertyItems.add (new PropertyItem (tree, name, depth + 1)));
    }

    addChildRows();
    // The button shows only when there is something to hide: the first property shares the title
    // line, so one property alone isn't enough.
    expandButton.setVisible (!childItems.isEmpty() || propertyItems.size() > 1);

    relayoutEditor();
    resized();
}

void ChildItem::addChildRows()
{
    // Once maxRunOfOneType children of one type follow each other, the next one becomes a
    // PaginationButton and no later child of any type gets a row. Were it 3, children A A A A B
    // would give three A rows, then a button for the fourth A, and nothing for B.
    juce::Identifier runType;
    int runLength = 0;

    for (const auto& child : tree)
    {
        if (child.getType() != runType)
        {
            runLength = 0;
        }
        else if (runLength >= maxRunOfOneType - 1)
        {
            addAndMakeVisible (childItems.add (new PaginationButton (child, tree, depth + 1)));
            return;
        }
        else
        {
            ++runLength;
        }

        addAndMakeVisible (childItems.add (new ChildItem (child, depth + 1)));
        runType = child.getType();
    }
}

void ChildItem::relayoutEditor()
{
    // No enclosing Editor yet (not in a hierarchy), so nothing is laid out.
    if (auto* editor = findParentComponentOfClass<Editor>())
        editor->resized();
}

int ChildItem::getHeightRequired()
{
    if (!expanded)
        return titleHeight;

    // The first property sits on the title line, so only the others add lines. Example: 3
    // properties and 2 children give titleHeight + 2 lineHeight + each child's height plus rowGap.
    auto height = titleHeight + lineHeight * juce::jmax (propertyItems.size() - 1, 0);

    for (auto* child : childItems)
        height += child->getHeightRequired() + rowGap;

    return height;
}

void ChildItem::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    // Clamped so a narrow row never gets a negative width.
    const auto indent = juce::jmin (width, indentWidth);
    const auto contentWidth = width - indent;

    titleArea = { indent, 0, contentWidth, juce::jmin (height, titleHeight) };

    if (expandButton.isVisible())
    {
        const auto buttonWidth = juce::jmin (titleArea.getWidth(), indentWidth);
        titleArea = titleArea.withTrimmedLeft (buttonWidth);
        // The button is inset 5 pixels on each side, with its size floored at 0.
        expandButton.setBounds (indent + 5, 5, juce::jmax (buttonWidth - 10, 0), juce::jmax (titleArea.getHeight() - 10, 0));
    }

    titleArea = titleArea.withTrimmedLeft (juce::jmin (titleArea.getWidth(), 5));

    int y = juce::jmin (height, titleHeight);

    if (auto* first = propertyItems.getFirst())
    {
        first->setBounds (indent, 0, contentWidth, juce::jmin (height, titleHeight));
        // Every step is clamped to the height left, so y never passes the row's bottom.
        y += juce::jmin (rowGap, height - y);
    }

    auto placeRow = [&] (Item& row, int wantedHeight)
    {
        // Collapsed rows are shrunk to nothing instead of hidden.
        if (!expanded)
        {
            row.setSize (0, 0);
            return;
        }

        const auto rowHeight = juce::jmin (wantedHeight, height - y);
        row.setBounds (indent, y, contentWidth, rowHeight);
        y += rowHeight;
        y += juce::jmin (rowGap, height - y);
    };

    for (int i = 1; i < propertyItems.size(); ++i)
        placeRow (*propertyItems.getUnchecked (i), titleHeight);

    for (auto* child : childItems)
        placeRow (*child, child->getHeightRequired());
}

void ChildItem::paint (juce::Graphics& g)
{
    g.setFont (font);
    g.setColour (juce::Colour (textColour));
    g.drawText (tree.getType().toString(), titleArea, juce::Justification::centredLeft, true);
}

void ChildItem::structureChanged (const juce::ValueTree& parent)
{
    // Only changes to this node's own children rebuild it; deeper ones are handled by the nested
    // rows. Changes made off the message thread rebuild nothing.
    if (parent == tree && juce::MessageManager::getInstance()->isThisTheMessageThread())
        refresh();
}

void ChildItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    structureChanged (parent);
}

void ChildItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    structureChanged (parent);
}

void ChildItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    structureChanged (parent);
}

} // namespace Zepsonic::ValueTreeUI
