/*
 * Shows one text field per property of its node. The set of fields is rebuilt when the property
 * names change. Otherwise the text of the fields is refreshed after any property change, which is
 * always posted first.
 */
#include "PropertyTextPanel.h"

PropertyTextPanel::PropertyTextPanel()
{
    // The rows are a member, so the viewport is told not to delete them.
    viewport.setViewedComponent (&rows, false);
    addAndMakeVisible (viewport);
}

PropertyTextPanel::~PropertyTextPanel()
{
    tree.removeListener (this);
    cancelPendingUpdate();
}

void PropertyTextPanel::setTree (juce::ValueTree newTree)
{
    JUCE_ASSERT_MESSAGE_THREAD
    tree.removeListener (this);
    tree = std::move (newTree);
    tree.addListener (this);
    rebuild();
}

void PropertyTextPanel::rebuild()
{
    JUCE_ASSERT_MESSAGE_THREAD
    rows.clearRows();

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        // A password character of 0 shows the text as typed.
        auto editor = std::make_unique<juce::TextEditor> (juce::String(), static_cast<juce::juce_wchar> (0));
        editor->setText (tree[name].toString(), false);

        // The whole text is stored as a string, whatever type the value had before.
        editor->onReturnKey = [this, name, field = editor.get()]
        { tree.setProperty (name, field->getText(), nullptr); };

        rows.addRow (name.toString(), std::move (editor));
    }

    resized();
    repaint();
}

void PropertyTextPanel::resized()
{
    // resized is called directly because setBounds skips it when the size stays the same.
    rows.setBounds (rows.getX(), rows.getY(), getWidth(), rows.getHeightRequired());
    rows.resized();
    viewport.setBounds (getLocalBounds());
}

void PropertyTextPanel::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier&)
{
    if (node == tree)
        triggerAsyncUpdate();
}

void PropertyTextPanel::handleAsyncUpdate()
{
    refreshValues();
}

void PropertyTextPanel::refreshValues()
{
    juce::StringArray currentNames;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        currentNames.add (tree.getPropertyName (i).toString());

    // Names are compared in order, so any added, removed or reordered property rebuilds every
    // field.
    if (currentNames != rows.getNames())
    {
        rebuild();
        return;
    }

    for (int i = 0; i < rows.getNumRows(); ++i)
    {
        auto* editor = rows.getEditor (i);

        // A focused field keeps what is being typed instead of being overwritten.
        if (!editor->hasKeyboardFocus (true))
            editor->setText (tree[juce::Identifier (currentNames[i])].toString(), false);
    }
}
