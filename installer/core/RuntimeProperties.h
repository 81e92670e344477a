/*
    RuntimeProperties (installer): schema of the installer's runtime tree "RuntimeProperties",
    rebuilt at every start and never saved. It carries the administrator flag, the page-change
    trigger, the latest log line, the error list of the finished installation and the headless
    flag.

    This is the installer's own class; it only shares its name with the hub's runtime tree and
    never links into a hub target. It carries its change callbacks itself: a holder sets the
    callback members it needs and calls listenForChanges().

    Message thread only: the worker thread posts its writes there. Getters are plain reads
    that write nothing into the tree; every setter leaves the writing wrapper out of the
    change message.
*/

#pragma once

#include "ValueTreeWrapper.h"

#include <functional>

class RuntimeProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;
    static const juce::Identifier AdminPermissionsId;   // bool
    static const juce::Identifier ChangePageId;         // bool, toggled as a trigger
    static const juce::Identifier LastLogMessageId;     // text
    static const juce::Identifier InstallationErrorsId; // text, entries joined by ";"
    static const juce::Identifier RunningHeadlessId;    // bool
    static const juce::Identifier AppUuidId;            // text, new in every process

    /** A wrapper without a tree; attach it with init(). */
    RuntimeProperties();

    bool getAdminPermissions() const;
    void setAdminPermissions (bool isAdmin);

    /** Writes the negation of the stored flag (a missing flag reads as false). */
    void toggleChangePage();

    juce::String getLastLogMessage() const;

    /** Writes "" and then the line, so a line equal to the previous one is still reported. */
    void setLastLogMessage (const juce::String& line);

    /** Split at every ";", empty entries kept; an empty text gives an empty list. */
    juce::StringArray getInstallationErrors() const;
    void setInstallationErrors (const juce::StringArray& errors);

    bool getRunningHeadless() const;
    void setRunningHeadless();

    void initValueTree() override;

    /** Registers this wrapper on its tree so the callback members below are called. A wrapper
        must be registered only on its own tree: the dispatch compares the key alone. */
    void listenForChanges();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    std::function<void (bool)> onAdminPermissions;
    std::function<void()> onChangePage;
    std::function<void (const juce::String&)> onLastLogMessage;
};
