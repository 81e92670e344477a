/*
 * Tests the AppProperties and RuntimeProperties wrappers, each a thin accessor over a
 * juce::ValueTree. init with an empty tree and true builds a fresh tree with defaults, while init
 * with an existing tree and false attaches another wrapper to the same data. Callbacks set on a
 * wrapper fire after listenForChanges and only for changes made through another wrapper; the two
 * pair fixtures model one writing wrapper and one listening reader. Reads of missing properties
 * return defaults without writing them.
 */
#include "installer/core/AppProperties.h"
#include "installer/core/RuntimeProperties.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** Two wrappers on one tree: `writer` writes, `reader` listens with every callback recording
    what it hears, as the application object and a page would. */
struct RuntimePair
{
    // The writer must be initialised first, because reader and writerOwn attach to its state and
    // so share one tree with it.
    RuntimePair()
    {
        writer.init ({}, true);
        reader.init (writer.state, false);
        writerOwn.init (writer.state, false);

        reader.onAdminPermissions = [this] (bool v)
        { heard.add ("admin " + juce::String (v ? "1" : "0")); };
        reader.onChangePage = [this]
        { heard.add ("page"); };
        reader.onLastLogMessage = [this] (const juce::String& line)
        { heard.add ("log " + line); };
        reader.listenForChanges();
    }

    RuntimeProperties writer, reader, writerOwn;
    juce::StringArray heard;
};

struct AppPair
{
    AppPair()
    {
        writer.init ({}, true);
        reader.init (writer.state, false);

        reader.onNextPageToShow = [this] (AppProperties::PageType page)
        { heard.add (page); };
        reader.listenForChanges();
    }

    AppProperties writer, reader;
    juce::Array<int> heard;
};
} // namespace

TEST (InstallerAppProperties, FreshTreeShowsTheWelcomePageAndHasNoManifest)
{
    AppProperties app;
    // Before init the state is invalid, yet getNextPageToShow still answers welcome.
    EXPECT_FALSE (app.state.isValid());
    EXPECT_EQ (app.getNextPageToShow(), AppProperties::welcome);

    app.init ({}, true);
    EXPECT_TRUE (app.state.hasType ("AppProperties"));
    EXPECT_EQ (app.state.getProperty ("NextPageToShow"), juce::var (0));
    EXPECT_FALSE (app.getManifest().isValid());

    // getManifest picks the child of type Manifest from among other children, not simply the first
    // child.
    app.state.appendChild (juce::ValueTree ("Other"), nullptr);
    app.state.appendChild (juce::ValueTree ("Manifest").setProperty ("AppName", "x", nullptr), nullptr);
    EXPECT_EQ (app.getManifest()["AppName"].toString(), "x");
}

TEST (InstallerAppProperties, PageChangesReachOtherWrappersOnlyWhenTheValueChanges)
{
    AppPair pair;
    int ownCalls = 0;
    pair.writer.onNextPageToShow = [&] (AppProperties::PageType)
    { ++ownCalls; };
    pair.writer.listenForChanges();

    // The fresh tree already holds welcome (0), so this write changes nothing and is not heard.
    // The repeated install is silent too, and a change to an unrelated property never reaches
    // onNextPageToShow, leaving {1, 2}.
    pair.writer.setNextPageToShow (AppProperties::welcome);
    pair.writer.setNextPageToShow (AppProperties::install);
    pair.writer.setNextPageToShow (AppProperties::install);
    pair.writer.setNextPageToShow (AppProperties::result);
    pair.writer.state.setProperty ("Other", 1, nullptr);

    EXPECT_EQ (pair.heard, juce::Array<int> ({ 1, 2 }));
    EXPECT_EQ (ownCalls, 0) << "a wrapper never hears its own write";
}

TEST (InstallerAppProperties, StoredNumbersThatNameNoPageReadAsWelcome)
{
    struct Case
    {
        juce::var stored;
        AppProperties::PageType expected;
    };

    // Text is converted to a number, so "2" reads as result; numbers outside 0..2 and text that is
    // not a number fall back to welcome.
    const Case cases[] = {
        { 0, AppProperties::welcome },
        { 1, AppProperties::install },
        { 2, AppProperties::result },
        { 3, AppProperties::welcome },
        { -1, AppProperties::welcome },
        { "2", AppProperties::result },
        { "junk", AppProperties::welcome },
    };

    AppProperties app;
    app.init ({}, true);

    for (const auto& c : cases)
    {
        app.state.setProperty ("NextPageToShow", c.stored, nullptr);
        EXPECT_EQ (app.getNextPageToShow(), c.expected) << "stored " << c.stored.toString();
    }
}

TEST (InstallerRuntimeProperties, FreshTreeHoldsTheDefaults)
{
    RuntimeProperties runtime;
    runtime.init ({}, true);

    EXPECT_TRUE (runtime.state.hasType ("RuntimeProperties"));
    EXPECT_EQ (runtime.state.getProperty ("ChangePage"), juce::var (true));
    EXPECT_EQ (runtime.state.getProperty ("AdminPermissions"), juce::var (false));
    EXPECT_EQ (runtime.state.getProperty ("InstallationErrors"), juce::var (""));
    EXPECT_EQ (runtime.state.getProperty ("RunningHeadless"), juce::var (false));

    EXPECT_EQ (runtime.getLastLogMessage(), "");
    EXPECT_TRUE (runtime.getInstallationErrors().isEmpty());
    EXPECT_FALSE (runtime.state.hasProperty ("LastLogMessage")) << "reading writes nothing";

    runtime.setRunningHeadless();
    EXPECT_TRUE (runtime.getRunningHeadless());
}

TEST (InstallerRuntimeProperties, ListenersHearEachWriteOfAnotherWrapper)
{
    RuntimePair pair;

    pair.writer.setAdminPermissions (true);
    pair.writer.setAdminPermissions (true);
    pair.writer.toggleChangePage();
    pair.writer.toggleChangePage();
    pair.writer.setLastLogMessage ("Installing");
    pair.writer.setLastLogMessage ("Installing");
    pair.writer.setInstallationErrors ({ "ignored key" });
    pair.writer.setRunningHeadless();

    // Each setLastLogMessage is heard as two changes, first an empty line and then the text, so
    // even a repeated line reaches the reader. A repeated admin value is heard once and each
    // toggle once, while the errors and the headless flag have no callback here.
    const juce::StringArray expected{ "admin 1", "page", "page", "log ", "log Installing", "log ", "log Installing" };
    EXPECT_EQ (pair.heard, expected);
    EXPECT_TRUE (pair.reader.getAdminPermissions());
    EXPECT_TRUE (pair.reader.state.getProperty ("ChangePage")) << "toggled twice from true";
}

TEST (InstallerRuntimeProperties, AWrapperNeverHearsItsOwnWrites)
{
    RuntimePair pair;
    pair.reader.setAdminPermissions (true);
    pair.reader.toggleChangePage();
    pair.reader.setLastLogMessage ("line");

    EXPECT_TRUE (pair.heard.isEmpty());
}

TEST (InstallerRuntimeProperties, ErrorListRoundTripsThroughOneText)
{
    struct Case
    {
        juce::StringArray written;
        juce::String stored;
        juce::StringArray read;
    };

    // Entries are joined with ";" and split on it again. A semicolon inside an entry therefore
    // splits it in two on reading, an empty middle entry survives, and a newline is ordinary text.
    // An empty list stores "" and reads back as no entries rather than one empty entry.
    const Case cases[] = {
        { {}, "", {} },
        { { "one" }, "one", { "one" } },
        { { "a", "b" }, "a;b", { "a", "b" } },
        { { "has;semicolon" }, "has;semicolon", { "has", "semicolon" } },
        { { "a", "", "b" }, "a;;b", { "a", "", "b" } },
        { { "multi\nline" }, "multi\nline", { "multi\nline" } },
    };

    RuntimeProperties runtime;
    runtime.init ({}, true);

    for (const auto& c : cases)
    {
        runtime.setInstallationErrors (c.written);
        EXPECT_EQ (runtime.state.getProperty ("InstallationErrors").toString(), c.stored);
        EXPECT_EQ (runtime.getInstallationErrors(), c.read) << c.stored;
    }
}

TEST (InstallerRuntimeProperties, ToggleReadsAMissingFlagAsFalse)
{
    RuntimeProperties runtime;
    // Attaching to a bare tree with false leaves ChangePage absent, so the toggle starts from
    // false and writes true.
    runtime.init (juce::ValueTree ("RuntimeProperties"), false);

    runtime.toggleChangePage();
    EXPECT_EQ (runtime.state.getProperty ("ChangePage"), juce::var (true));
}
