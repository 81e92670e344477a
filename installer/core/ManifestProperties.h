/*
    ManifestProperties: the installer manifest (an XML "Manifest" document) as a property tree.

    Two kinds of instance exist. One built with ManifestSource::embedded parses the manifest the
    installer carries as its resource "Manifest_xml" (the application object and its start-up
    temporaries). One built empty and attached with init() to the "Manifest" child of the
    installer's AppProperties holds the copy the user edits on the welcome page and the worker
    installs from.

    Threads: built and edited on the message thread; the worker thread reads the objects and the
    root attributes of the edited copy. Construction, getObjects, removeObject and setInstallPath
    of every instance are serialised by the process-wide manifestLock(); the single-attribute
    getters read without it and never write into the tree.
*/

#pragma once

#include "ValueTreeWrapper.h"
#include "installer/core/ManifestObject.h"

/** The process-wide recursive lock of every ManifestProperties instance. */
juce::CriticalSection& manifestLock();

/** The version text as one number: (a << 16) + b * 256 + c, and with a fourth number the
    whole times 256 plus d. Parts are split at "," and ".", trimmed, empty ones dropped; each
    reads its leading integer (0 when none). The arithmetic wraps modulo 2^32, so no text
    overflows it. "1.1.2" gives 65794. */
int versionStringToInt (const juce::String& version);

/** The first descendant of `tree` (depth first, children in order) whose type is `type`; the
    tree itself is not tested. An invalid tree when there is none. */
juce::ValueTree findChildRecursively (const juce::ValueTree& tree, const juce::Identifier& type);

class ManifestProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;

    static const juce::Identifier AppNameId;
    static const juce::Identifier AppVersionId;
    static const juce::Identifier AppUuidId;
    static const juce::Identifier CompanyNameId;
    static const juce::Identifier WebLinkId;

    static const juce::Identifier ObjectsId;
    static const juce::Identifier HasOpenGLOptionId;
    static const juce::Identifier OptionValueId;
    static const juce::Identifier OptionDefaultValueId;

    static const juce::Identifier ObjectNameId;
    static const juce::Identifier IsMainApplicationId;
    static const juce::Identifier ObjectPathId;
    static const juce::Identifier VisibleId;
    static const juce::Identifier AllowUserPathId;
    static const juce::Identifier InstallationOptionalId;
    static const juce::Identifier DefaultSelectionId;
    static const juce::Identifier DefaultInstallPathId;
    static const juce::Identifier CreateUninstallBatScriptId;
    static const juce::Identifier RunPostInstallId;
    static const juce::Identifier IsUninstallerId;

    enum class ManifestSource
    {
        none,    ///< an empty wrapper, to be attached with init()
        embedded ///< the manifest the installer carries, parsed now
    };

    explicit ManifestProperties (ManifestSource source);

    /** The manifest document's bytes as text, or an empty text (no manifest) when they are not
        UTF-8: JUCE's strings assert on such bytes and read them as other characters, so they
        are refused before any juce::String holds them. The embedded source goes through here;
        a zero byte ends the text. */
    static juce::String textFromBytes (const char* data, size_t numBytes);

    /** Parses a manifest document given as text; the embedded source goes through here.
        A text without a root element, or whose root is neither a "Manifest" element nor holds
        one directly, leaves the wrapper without a tree. */
    static ManifestProperties fromXmlText (const juce::String& text);

    /** A "Manifest" tree created through this wrapper has no properties. */
    void initValueTree() override {}

    juce::String getAppName() const;
    juce::String getAppVersion() const;
    juce::String getAppUuid() const;
    juce::String getCompanyName() const;
    juce::String getWebLink() const;
    int getAppVersionInt() const;

    /** "value" and "defaultValue" of the first "HasOpenGLOption" below the root. */
    bool getOpenGLOptionValue() const;
    bool getOpenGLOptionDefault() const;

    /** Every child of "Objects", in document order, whatever its element name. */
    juce::Array<ManifestObject> getObjects() const;

    /** Removes every object whose objectPath equals `objectPath` exactly. */
    void removeObject (const juce::String& objectPath);

    /** Sets defaultInstallPath of the first object whose objectPath equals `objectPath`. */
    void setInstallPath (const juce::String& objectPath, const juce::String& path);

    /** The text-to-boolean rule of the manifest's flags: a leading integer other than 0, or
        "true" or "yes" (trimmed, any letter case). */
    static bool readFlag (const juce::var& stored);

private:
    juce::String readRootText (const juce::Identifier& key) const;
    bool readOpenGLOption (const juce::Identifier& key) const;
    juce::ValueTree getObjectsTree() const;
};
