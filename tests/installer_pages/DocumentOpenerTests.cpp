/*
 * Checks that DocumentOpener::openWithAssociatedProgram starts the program named by openerProgram,
 * found through PATH, with the document's full path as a single argument, even when the file name
 * holds shell quoting and command syntax. With no such program on PATH, the call returns without
 * effect.
 */
#include "PagesTestSupport.h"

#include "DocumentOpenerTestHooks.h"

using WindowsPlatform::TestHooks::ScopedEnvironmentVariable;

using DocumentOpenerTest = quorvanetest::TempHomeTest;

TEST_F (DocumentOpenerTest, StartsTheOpenerWithThePathAsOneArgument)
{
    // A stand-in opener on PATH that writes each argument it receives on a line of its own.
    const auto bin = tempHome.getHome().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto output = tempHome.getHome().getChildFile ("opened.txt");
    const auto opener = bin.getChildFile (DocumentOpener::openerProgram);
    // The script appends each argument it receives on a line of its own, so more than one line
    // would mean the path had been split.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + output.getFullPathName() + "'; done\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto document = tempHome.getHome().getChildFile ("Licence; $(touch hacked) 'q' \"dq\".pdf");
    ASSERT_TRUE (document.replaceWithText ("%PDF"));

    {
        ScopedEnvironmentVariable path ("PATH", bin.getFullPathName().toRawUTF8());
        DocumentOpener::openWithAssociatedProgram (document);
    }

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return output.existsAsFile(); }));
    // Waits a further 100 ms so that any later arguments would already have been appended.
    quorvanetest::runMessageLoopFor (100);
    EXPECT_EQ (output.loadFileAsString(), document.getFullPathName() + "\n");
    // The "$(touch hacked)" in the name would create this file only if a shell had read the path.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("hacked").exists());

    // Without any opener the request fails silently.
    ScopedEnvironmentVariable path ("PATH", tempHome.getHome().getChildFile ("empty").getFullPathName().toRawUTF8());
    DocumentOpener::openWithAssociatedProgram (document);
}
