/*
    ManifestChoices: the rule for what an edited manifest (the "Manifest" child of the state
    file) may change of the manifest the installer carries. The welcome page lets the user
    untick optional objects and choose the folder of objects that allow a user path; a state
    file is outside input, so everything else it says is ignored and taken from the carried
    manifest instead.

    Pure functions on trees; any thread.
*/

#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Zepsonic::ManifestChoices
{

/** A copy of the carried manifest with the user's choices of edited applied: an object that
    allows no removal stays whatever edited says; an optional object is dropped when edited
    lists no object of its path; an object that allows a user path takes the folder edited gives
    it (the first edited object of the same path). An invalid edited tree changes nothing.
    An invalid carried manifest gives an invalid tree. */
juce::ValueTree applyUserChoices (const juce::ValueTree& carried, const juce::ValueTree& edited);

} // namespace Zepsonic::ManifestChoices
