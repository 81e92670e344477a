/*
    PropertyTextRows: the rows of a PropertyTextPanel: one text editor per property, 15 pixels
    high, with the property's name painted to the left of it.

    Owned by its PropertyTextPanel, which fills it. Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PropertyTextRows : public juce::Component
{
public:
    static constexpr int rowHeight = 15;

    PropertyTextRows() = default;

    /** Deletes every editor and name. */
    void clearRows();

    /** Appends a row: the editor is shown and owned here. */
    void addRow (const juce::String& name, std::unique_ptr<juce::TextEditor> editor);

    int getNumRows() const noexcept { return editors.size(); }
    juce::TextEditor* getEditor (int index) const noexcept { return editors[index]; }
    const juce::StringArray& getNames() const noexcept { return names; }
    int getNameColumnWidth() const noexcept { return nameColumnWidth; }

    /** Number of editors times 15. */
    int getHeightRequired() const noexcept { return rowHeight * editors.size(); }

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void updateNameColumnWidth();

    juce::OwnedArray<juce::TextEditor> editors;
    juce::StringArray names;
    int nameColumnWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyTextRows)
};
