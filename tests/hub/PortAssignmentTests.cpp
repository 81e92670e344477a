/*
 * Checks PortAssignment's port choice against a table of requests, then checks its block search
 * and its clip to the product limit separately. makeRequest turns each Case into a Request. It
 * derives the free set from the existing ports minus those held by others and those the client
 * holds now, and choose must return exactly the expected bits. Ports count from 1 in the case
 * names and helpers, while PortSelection bits count from 0.
 */
#include "PortAssignment.h"

#include <gtest/gtest.h>

using Quorvane::PortAssignment;
using Quorvane::PortSelection;

namespace
{
// Ports first to last, counted from 1: port p sets bit p - 1, so ports (1, 4) is bits 0-3; with
// first above last the selection is empty.
PortSelection ports (int first, int last)
{
    PortSelection s;
    for (int p = first; p <= last; ++p)
        s = s.withPort (p - 1);
    return s;
}

// The ports of a that are not in b.
PortSelection without (PortSelection a, PortSelection b)
{
    return PortSelection (a.bits & ~b.bits);
}

// A product's port shape: its limit is portsPerBank times maxBanks, so micro allows 16 ports,
// partiscope 32, twoBanksOf32 64 and hub none.
struct Row
{
    int portsPerBank;
    int maxBanks;
};

constexpr Row partiscope{ 32, 1 };
constexpr Row micro{ 4, 4 };
constexpr Row hub{ 0, 1 };
constexpr Row twoBanksOf32{ 32, 2 };

struct Case
{
    const char* name;
    Row row;
    // The existing ports are ports 1 to numExisting, and the free set is derived from them.
    int numExisting;
    PortSelection current;
    PortSelection heldByOthers;
    PortSelection wanted;
    // True asks for any available block, a search; false asks for the wanted ports instead.
    bool search;
    PortSelection expected;
};

PortAssignment::Request makeRequest (const Case& c)
{
    PortAssignment::Request r;
    r.portsPerBank = c.row.portsPerBank;
    r.maxBanks = c.row.maxBanks;
    r.existing = PortSelection::firstPorts (c.numExisting);
    // The client's own current ports are taken out of free, so a kept selection never counts as
    // free: holding 1-4 and wanting 1-8 keeps only 1-4.
    r.free = without (without (r.existing, c.heldByOthers), c.current);
    r.current = c.current;
    r.heldByOthers = c.heldByOthers;
    r.wanted = c.wanted;
    r.search = c.search;
    return r;
}
} // namespace

TEST (PortAssignment, ChoosesPortsAsTheTableOfCasesSays)
{
    // withPort takes a bit index, so in the block-moves case withPort (5) is port 6. Held ports 1
    // and 6 then leave 2-5 as the first free run of four.
    const Case cases[] = {
        { "first Partiscope client searched gets ports 1-32", partiscope, 64, {}, {}, {}, true, ports (1, 32) },
        { "second Partiscope client finds no block of 32 (port 64 is never searched)", partiscope, 64, {}, ports (1, 32), {}, true, {} },
        { "first Micro client gets 1-4", micro, 64, {}, {}, {}, true, ports (1, 4) },
        { "second Micro client gets 5-8", micro, 64, {}, ports (1, 4), {}, true, ports (5, 8) },
        { "fourth Micro client gets 13-16", micro, 64, {}, ports (1, 12), {}, true, ports (13, 16) },
        { "fifth Micro client's block 17-20 lies past its limit of 16", micro, 64, {}, ports (1, 16), {}, true, {} },
        { "Micro asking for free ports 17-20 by WantedPorts gets nothing", micro, 64, {}, ports (1, 16), ports (17, 20), false, {} },
        { "a QuorvaneHub client never gets ports", hub, 64, {}, {}, {}, true, {} },
        { "a QuorvaneHub client asking for port 1 gets nothing", hub, 64, {}, {}, ports (1, 1), false, {} },
        { "holding 1-4 and wanting 1-8 keeps 1-4 (its own ports are not free)", micro, 64, ports (1, 4), {}, ports (1, 8), false, ports (1, 4) },
        { "holding 1-4 and requesting available ports moves to 5-8", micro, 64, ports (1, 4), {}, {}, true, ports (5, 8) },
        { "releasing with WantedPorts 0 gives nothing", micro, 64, ports (1, 4), {}, {}, false, {} },
        { "wanting free ports 9-12 while holding 1-4 moves there", micro, 64, ports (1, 4), {}, ports (9, 12), false, ports (9, 12) },
        { "the block moves one port at a time, not by banks", micro, 8, {}, ports (1, 1).withPort (5), {}, true, ports (2, 5) },
        { "NumOutputs above 64 makes all 64 ports exist", twoBanksOf32, 100, {}, {}, ports (1, 64), false, ports (1, 64) },
        { "a limit above 63 clips nothing", twoBanksOf32, 64, {}, {}, ports (33, 64), false, ports (33, 64) },
        { "after 16 -> 8 ports a client whose ports 9-12 are gone holds none", micro, 8, {}, {}, ports (9, 12), false, {} },
        { "after 16 -> 8 ports a client holding 1-4 gets them back", micro, 8, {}, {}, ports (1, 4), false, ports (1, 4) },
        { "no free block of the product's size gives nothing", micro, 6, {}, ports (3, 3), {}, true, {} },
        { "a kept selection is still clipped to the limit", micro, 64, ports (13, 20), {}, ports (1, 64), false, ports (13, 16) },
        // Two clients must never hold the same port: a client keeps its recorded ports only
        // while no other registered client holds any of them.
        { "ports another client holds are not kept", micro, 64, ports (1, 4), ports (1, 4), ports (1, 4), false, {} },
        { "ports partly held by another client are not kept", micro, 64, ports (1, 4), ports (4, 4), ports (1, 8), false, {} },
        { "a client whose recorded ports another holds is searched a new block", micro, 64, ports (1, 4), ports (1, 4), {}, true, ports (5, 8) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = PortAssignment::choose (makeRequest (c));
        EXPECT_EQ (result.bits, c.expected.bits);
    }
}

// All 64 ports are free here, so only the block size decides: 1 gives port 1 and 63 gives 1-63,
// while -1, 0 and 64 give nothing.
TEST (PortAssignment, SearchIgnoresBlockSizesOutsideOneTo63)
{
    const auto all = PortSelection::firstPorts (64);

    struct SizeCase
    {
        int portsPerBank;
        PortSelection expected;
    };

    const SizeCase cases[] = {
        { -1, {} },
        { 0, {} },
        { 1, ports (1, 1) },
        { 63, ports (1, 63) },
        { 64, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.portsPerBank);
        EXPECT_EQ (PortAssignment::searchBlock (c.portsPerBank, all).bits, c.expected.bits);
    }
}

TEST (PortAssignment, ClipKeepsPortsUpToTheProductLimit)
{
    // clipToLimit keeps ports 1 to portsPerBank times maxBanks: 4 x 4 keeps 1-16, a zero count
    // keeps none, 21 x 3 = 63 keeps 1-63 and 16 x 4 = 64 keeps all.
    EXPECT_EQ (PortAssignment::clipToLimit (ports (1, 64), 4, 4).bits, ports (1, 16).bits);
    EXPECT_EQ (PortAssignment::clipToLimit (ports (1, 64), 0, 4).bits, 0u);
    EXPECT_EQ (PortAssignment::clipToLimit (ports (1, 64), 21, 3).bits, ports (1, 63).bits);
    EXPECT_EQ (PortAssignment::clipToLimit (ports (1, 64), 16, 4).bits, ports (1, 64).bits);
    // A product of two large counts must not wrap round to a small or negative limit.
    EXPECT_EQ (PortAssignment::clipToLimit (ports (1, 64), 65536, 65536).bits, ports (1, 64).bits);
}
