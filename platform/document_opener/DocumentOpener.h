#pragma once

// Opens a document with the program the desktop associates with it, as the Windows shell's
// "open" verb does. On this platform that is xdg-open, started directly (never through a
// shell) with the document's full path as its one argument, its output discarded. Nothing is
// reported: a document that cannot be opened stays unopened.
//
// Any thread; the call returns as soon as the opener has been started.

#include <juce_core/juce_core.h>

namespace DocumentOpener
{

/** Opens the file with its associated program; failures are silent. */
void openWithAssociatedProgram (const juce::File& document);

/** The opener program started for a document ("xdg-open", found through PATH). */
inline constexpr const char* openerProgram = "xdg-open";

} // namespace DocumentOpener
