/*
    AppProperties (installer): schema of the installer's persisted tree "AppProperties", kept in
    the state file. It says which page the page host shows next and holds the user's edited
    manifest as its child "Manifest".

    This is the installer's own class; it only shares its name with the hub's application tree
    and never links into a hub target. It carries its change callback itself: a holder sets
    onNextPageToShow and calls listenForChanges(); the wrapper then stays registered on its
    tree until it is destroyed.

    Message thread only. Getters are plain reads that write nothing into the tree.
*/

#pragma once

#include "ValueTreeWrapper.h"

#include <functional>

class AppProperties : public ValueTreeWrapper
{
public:
    enum PageType
    {
        welcome = 0,
        install = 1,
        result = 2
    };

    static const juce::Identifier ID;
    static const juce::Identifier NextPageToShowId; // int, a PageType
    static const juce::Identifier ManifestId;       // child tree, the edited manifest

    /** A wrapper without a tree; attach it with init(). */
    AppProperties();

    PageType getNextPageToShow() const;

    /** Writes the page; this wrapper does not hear of its own write. */
    void setNextPageToShow (PageType page);

    /** The first direct child "Manifest"; an invalid tree when there is none. */
    juce::ValueTree getManifest() const;

    void initValueTree() override;

    /** Registers this wrapper on its tree so the callback member below is called. A wrapper
        must be registered only on its own tree: the dispatch compares the key alone. */
    void listenForChanges();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    std::function<void (PageType)> onNextPageToShow;
};
