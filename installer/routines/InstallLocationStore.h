/*
    The install-location store "Locations": a small machine-wide file in the folder "Quorvane"
    of the common application-data folder, holding one tree of type "Locations" in the binary
    tree form with one text property per product (its name with spaces turned into "_") whose
    value is the full path of the product's main executable. The installer only adds its own
    record to those already there.

    The file is read with its size and structure checked before it is decoded, and written
    whole to a copy beside it that then replaces it (SaveInProgressFile), so a failed or
    cut-short write keeps the old records. It is not locked against other programs.

    Free functions without state; the installation worker calls them on its thread.
*/

#pragma once

#include "Product.h"

#include <juce_data_structures/juce_data_structures.h>

/** The store file (host file), created empty with its folders when it is missing and its place
    is writable. juce::File() when the shell reports no common application-data folder. */
juce::File getLocationsFile();

/** The stored tree; invalid when the file cannot be read, is empty, or holds no well-formed
    tree. */
juce::ValueTree readLocations();

/** Replaces the store with the tree; true only when the new file is in place. */
bool writeLocations (const juce::ValueTree& locations);

/** Records `path` for the product (a row with an empty name records nothing) and keeps the
    other products' records. False when the path is empty, or the store is missing or cannot be
    written. */
bool setInstallLocation (const Quorvane::Product& product, const juce::String& path);

/** Whether `data` starts with one tree in the binary tree form, every count and length within
    the data and nesting at most 32 deep. */
bool isWellFormedTreeData (const void* data, size_t numBytes);
