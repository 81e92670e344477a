/*
 * Shows a ChildItem for the current tree in a viewport, as wide as the editor and as high as that
 * row requires.
 */
#include "Editor.h"

namespace Zepsonic::ValueTreeUI
{

Editor::Editor()
{
    addAndMakeVisible (viewport);
}

Editor::~Editor()
{
    // rootItem is declared after viewport, so it is destroyed first; the viewport is detached from
    // it before that happens.
    viewport.setViewedComponent (nullptr, false);
}

void Editor::setTree (juce::ValueTree newTree)
{
    JUCE_ASSERT_MESSAGE_THREAD
    viewport.setViewedComponent (nullptr, false);
    rootItem.reset();
    tree = std::move (newTree);

    if (!tree.isValid())
        return;

    rootItem = std::make_unique<ChildItem> (tree, 0);
    rootItem->setVisible (true);
    viewport.setViewedComponent (rootItem.get(), false);
    resized();
}

void Editor::resized()
{
    if (rootItem == nullptr)
        return;

    viewport.setBounds (getLocalBounds());
    // The row keeps its own position, since the viewport scrolls by moving it.
    rootItem->setBounds (rootItem->getX(), rootItem->getY(), getWidth(), rootItem->getHeightRequired());
    rootItem->resized();
}

} // namespace Zepsonic::ValueTreeUI
