/*
 * Tests PropertyItem, a row showing one property of a node as a name column beside a value editor
 * picked by the property's name. Most names get a label, B gets a toggle and X gets none.
 * convertToTypeOf turns typed text into the type of the current value, and an edit to an int
 * property is stored as an int. The label follows later changes to the property. The columns fit
 * the longest sibling type name and property name, and the name X leaves its column unpainted.
 */
#include "PropertyItem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using Zepsonic::ValueTreeUI::PropertyItem;

TEST (PropertyItem, EditorIsChosenByTheName)
{
    enum class Shown
    {
        label,
        toggle,
        none
    };

    struct Case
    {
        const char* name;
        Shown shown;
    };

    const Case cases[] = {
        { "S", Shown::label },
        { "I", Shown::label },
        { "F", Shown::label },
        { "B", Shown::toggle },
        { "Name", Shown::label },
        { "On", Shown::label },
        { "X", Shown::none },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree node ("Node");
        node.setProperty (c.name, 1, nullptr);
        PropertyItem item (node, c.name, 1);

        auto* expected = c.shown == Shown::label    ? static_cast<juce::Component*> (&item.getLabel())
                         : c.shown == Shown::toggle ? static_cast<juce::Component*> (&item.getToggle())
                                                    : nullptr;
        // Names decide the editor whatever the value: every case stores 1, yet B gets a toggle and
        // X gets none.
        EXPECT_EQ (item.getValueEditor(), expected) << c.name;

        if (expected != nullptr)
        {
            EXPECT_EQ (expected->getParentComponent(), &item) << c.name;
        }
    }
}

TEST (PropertyItem, TextIsConvertedToTheTypeThePropertyHolds)
{
    struct Case
    {
        const char* name;
        juce::var current;
        juce::String typed;
        juce::var expected;
    };

    // The type flags are checked as well as the value, so a result of the wrong kind fails even
    // where var comparison might call it equal. An int takes the leading number, or 0 when there
    // is none. A bool is true for any non-zero number, and a void current value takes the text as
    // it is.
    const Case cases[] = {
        { "int takes the leading number", 5, "3.5", 3 },
        { "int with blanks and a sign", 5, "  -42x", -42 },
        { "int without a number", 5, "abc", 0 },
        { "double", 1.5, "2.25", 2.25 },
        { "bool from a number", false, "2", true },
        { "bool from zero", true, "0", false },
        { "64-bit integer", juce::int64 (1) << 40, "1099511627777", juce::int64 (1099511627777) },
        { "text stays text", "old", "new", "new" },
        { "absent property takes the text", juce::var(), "7", "7" },
    };

    for (const auto& c : cases)
    {
        const auto converted = PropertyItem::convertToTypeOf (c.current, c.typed);
        EXPECT_EQ (converted, c.expected) << c.name;
        EXPECT_EQ (converted.isString(), c.expected.isString()) << c.name;
        EXPECT_EQ (converted.isInt(), c.expected.isInt()) << c.name;
        EXPECT_EQ (converted.isBool(), c.expected.isBool()) << c.name;
    }
}

TEST (PropertyItem, WritesBackAndFollowsTheProperty)
{
    juce::ValueTree node ("Node");
    node.setProperty ("Count", 5, nullptr);
    node.setProperty ("B", false, nullptr);

    PropertyItem count (node, "Count", 1);
    PropertyItem flag (node, "B", 1);
    EXPECT_EQ (count.getLabel().getText(), "5");

    // A synchronous text change is converted to the int the property held, and the label then
    // shows the stored 3 rather than the typed text.
    count.getLabel().setText ("3.5", juce::sendNotificationSync);
    EXPECT_EQ (node["Count"], juce::var (3));
    EXPECT_TRUE (node["Count"].isInt());
    EXPECT_EQ (count.getLabel().getText(), "3") << "the label shows what was stored";

    flag.getToggle().triggerClick(); // clicks are delivered through the message loop
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return node["B"] == juce::var (true); }));

    // A change made on the tree itself reaches the label at once, without pumping the message
    // loop.
    node.setProperty ("Count", 9, nullptr);
    EXPECT_EQ (count.getLabel().getText(), "9");

    node.removeProperty ("Count", nullptr);
    EXPECT_EQ (count.getLabel().getText(), "") << "an absent property shows as empty";
}

TEST (PropertyItem, ColumnsFitTheLongestTypeAndPropertyNames)
{
    juce::ValueTree parent ("Parent");
    juce::ValueTree node ("Short");
    parent.appendChild (node, nullptr);
    parent.appendChild (juce::ValueTree ("MuchLongerSibling"), nullptr);
    node.setProperty ("Id", 1, nullptr);
    node.setProperty ("LongestName", 2, nullptr);
    node.setProperty ("Q", 3, nullptr);

    PropertyItem item (node, "Id", 1);
    item.setSize (400, 25);

    const juce::Font font (13.0f);
    // Expected columns: the widest type among the node's siblings (Short, MuchLongerSibling) in a
    // 13-point font plus 5, and the widest of the node's property names plus 33. The label takes
    // what is left of the 400-pixel row.
    const auto typeColumn = static_cast<int> (std::ceil (font.getStringWidthFloat ("MuchLongerSibling"))) + 5;
    const auto nameColumn = static_cast<int> (std::ceil (font.getStringWidthFloat ("LongestName"))) + 33;

    EXPECT_EQ (item.getNameArea(), juce::Rectangle<int> (typeColumn, 0, nameColumn, 25));
    EXPECT_EQ (item.getLabel().getBounds(), juce::Rectangle<int> (typeColumn + nameColumn, 0, 400 - typeColumn - nameColumn, 25));

    // The columns are clamped to the row, which here leaves the name area at the right edge with
    // width 0.
    item.setSize (20, 25);
    EXPECT_EQ (item.getNameArea(), juce::Rectangle<int> (20, 0, 0, 25)) << "columns never exceed the row";
}

TEST (PropertyItem, OneLetterNamesAreNotPainted)
{
    juce::ValueTree node ("Node");
    node.setProperty ("X", 1, nullptr);
    node.setProperty ("Wide", 1, nullptr);

    PropertyItem hidden (node, "X", 1);
    PropertyItem shown (node, "Wide", 1);

    for (auto* item : { &hidden, &shown })
        item->setSize (300, 25);

    auto textPixels = [] (PropertyItem& item)
    {
        // Only the name column: the label beside it paints its own background.
        const auto image = item.createComponentSnapshot (item.getNameArea(), false, 1.0f);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return count;
    };

    // Counts non-transparent pixels in the name column: none for X, more than ten for Wide.
    EXPECT_EQ (textPixels (hidden), 0);
    EXPECT_GT (textPixels (shown), 10);
}
