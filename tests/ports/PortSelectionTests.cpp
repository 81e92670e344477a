/*
 * Tests PortSelection, a 64-bit mask in which bit i marks port index i, together with its
 * conversion to and from juce::var from any stored value. Also tests PortAssignmentInfo's round
 * trip between a semicolon-joined text and its list of product names.
 */
#include "PortAssignmentInfo.h"
#include "PortSelection.h"

#include <gtest/gtest.h>

#include <limits>

using Quorvane::PortAssignmentInfo;
using Quorvane::PortSelection;

TEST (PortSelection, BitIStandsForPortIPlusOne)
{
    // 0b101 sets bits 0 and 2, so indices 0 and 2 are selected, the count is 2 and the highest
    // index is 2. Indices -1 and 64 lie outside the mask and read false.
    const PortSelection selection (0b101);
    EXPECT_EQ (selection.getPortIndices(), (juce::Array<int> { 0, 2 }));
    EXPECT_TRUE (selection.isSelected (0));
    EXPECT_FALSE (selection.isSelected (1));
    EXPECT_TRUE (selection.isSelected (2));
    EXPECT_FALSE (selection.isSelected (-1));
    EXPECT_FALSE (selection.isSelected (64));
    EXPECT_EQ (selection.countPorts(), 2);
    EXPECT_EQ (selection.getHighestPortIndex(), 2);
    // An empty selection has no highest index and gives -1.
    EXPECT_EQ (PortSelection().getHighestPortIndex(), -1);
}

TEST (PortSelection, FirstPorts)
{
    struct Case
    {
        int numPorts;
        juce::uint64 expected;
    };

    // Counts of 0 or less give an empty mask, and counts of 64 or more give every bit. 16 sets the
    // low 16 bits, 0xffff.
    const Case cases[] = { { -1, 0 }, { 0, 0 }, { 1, 1 }, { 16, 0xffff }, { 63, 0x7fffffffffffffffull },
                           { 64, ~0ull }, { 100, ~0ull } };

    for (const auto& c : cases)
        EXPECT_EQ ((juce::uint64) PortSelection::firstPorts (c.numPorts), c.expected) << c.numPorts;
}

TEST (PortSelection, StoredAsTheSigned64BitIntegerWithTheSameBits)
{
    // All 64 bits are stored as the signed int64 -1, and reading that back gives the same mask.
    const PortSelection all (~0ull);
    const auto stored = all.toVar();
    EXPECT_TRUE (stored.isInt64());
    EXPECT_EQ ((juce::int64) stored, (juce::int64) -1);
    EXPECT_EQ (PortSelection (stored), all);

    EXPECT_EQ (PortSelection (juce::var (5)), PortSelection (5));
    EXPECT_TRUE (PortSelection (juce::var()).isEmpty());
    // A var holding an array reads as an empty selection.
    EXPECT_TRUE (PortSelection (juce::var (juce::Array<juce::var> { 1 })).isEmpty());
}

TEST (PortSelection, AnyValueAClientStoresReadsSafely)
{
    struct Case
    {
        const char* description;
        juce::var stored;
        juce::uint64 expected;
    };

    // A negative whole double, -1, gives every bit, as int64 -1 does. Doubles outside the signed
    // 64-bit range read as 0, including 2^63, which is just past the largest int64, and so do NaN
    // and infinity. Numeric text is parsed, and true reads as 1.
    const Case cases[] = {
        { "whole double", juce::var (5.0), 5 },
        { "negative double", juce::var (-1.0), ~0ull },
        { "double beyond 64 bits", juce::var (1.0e300), 0 },
        { "double just beyond 64 bits", juce::var (9223372036854775808.0), 0 },
        { "not a number", juce::var (std::numeric_limits<double>::quiet_NaN()), 0 },
        { "infinity", juce::var (-std::numeric_limits<double>::infinity()), 0 },
        { "numeric text", juce::var ("12"), 12 },
        { "other text", juce::var ("ports"), 0 },
        { "true", juce::var (true), 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PortSelection (c.stored).bits, c.expected) << c.description;
}

TEST (PortSelection, LiesInsideAndWithPort)
{
    // A mask of the first 8 ports; 0x100 is bit 8, just outside it.
    const auto free = PortSelection::firstPorts (8);
    EXPECT_TRUE (PortSelection().liesInside (free));
    EXPECT_TRUE (PortSelection (0b110).liesInside (free));
    EXPECT_FALSE (PortSelection (0x100).liesInside (free));
    EXPECT_EQ (PortSelection().withPort (63), PortSelection (1ull << 63));
    // withPort with false clears the bit, and an index of 64 leaves the mask unchanged.
    EXPECT_EQ (PortSelection (3).withPort (0, false), PortSelection (2));
    EXPECT_EQ (PortSelection (3).withPort (64), PortSelection (3));
}

TEST (PortAssignmentInfo, TextForms)
{
    struct Case
    {
        const char* text;
        juce::StringArray entries;
    };

    // The text is split at each ';' and empty entries are kept, so ";" gives two empty names.
    // Quotes stay part of a name, and joining gives back the exact text.
    const Case cases[] = {
        { "", {} },
        { ";Partiscope;", { "", "Partiscope", "" } },
        { "A;B", { "A", "B" } },
        { ";", { "", "" } },
        { "Part \"iscope\";x", { "Part \"iscope\"", "x" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const PortAssignmentInfo info { juce::var (c.text) };
        EXPECT_EQ (info.productNames, c.entries);
        EXPECT_EQ (info.toString(), juce::String (c.text));
        EXPECT_EQ (info, PortAssignmentInfo (c.entries));
    }
}

TEST (PortAssignmentInfo, OneEmptyEntryHasTheEmptyTextAndReadsBackEmpty)
{
    // A single empty entry joins to the empty text, which reads back as no entries, so it compares
    // equal to a default PortAssignmentInfo.
    const PortAssignmentInfo one (juce::StringArray { "" });
    EXPECT_EQ (one.toString(), juce::String());
    EXPECT_TRUE (PortAssignmentInfo (one.toVar()).productNames.isEmpty());
    EXPECT_EQ (one, PortAssignmentInfo());
}
