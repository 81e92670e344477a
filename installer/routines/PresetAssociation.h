/*
    The ".ptpreset" file association of the orchestration product, for the current user: the
    extension names the type "ptpreset" ("Partiscope Preset File"), whose open command runs the
    installed executable with the file, the program path quoted.

    A free function without state; the installation worker calls it on its thread after it
    has recorded the product's install location.
*/

#pragma once

#include "installer/routines/InstallerRoutineContext.h"

/** Registers the association for `executablePath` (Windows form). Logs the outcome; a failure
    is also recorded as an installation error. Pauses 1000 ms, and 1500 ms more after a
    failure. */
void registerPresetAssociation (const InstallerRoutineContext& worker, const juce::String& executablePath);
