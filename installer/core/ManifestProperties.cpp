/*
 * Turns the installer's manifest, an XML document, into a property tree that can be read and
 * edited. The embedded bytes come from the resource table and pass the strict UTF-8 check in
 * textFromBytes and the XML text check in fromXmlText. They are then parsed and converted element
 * by element by treeFromElement, and the resulting tree becomes this wrapper's state. Root
 * attributes are read as text, flags through readFlag, and the OpenGL option by a depth-first
 * search; getObjects, removeObject and setInstallPath work on the children of "Objects". The
 * constructor, parsing and the object methods all take the one lock from manifestLock(), which is
 * re-entrant, so the constructor can call fromXmlText while holding it.
 */
#include "installer/core/ManifestProperties.h"

#include "StrictUtf8.h"
#include "XmlTextCheck.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>

// The installer's generated resource table. Every installer build links exactly one table,
// so the manifest reader asks for it by name and the executable decides which one it is.
namespace BinaryData
{
// Returns the resource's bytes and writes their count into dataSizeInBytes; a null pointer or a
// count of zero or less is read as no manifest.
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}

const juce::Identifier ManifestProperties::ID ("Manifest");

const juce::Identifier ManifestProperties::AppNameId ("AppName");
const juce::Identifier ManifestProperties::AppVersionId ("AppVersion");
const juce::Identifier ManifestProperties::AppUuidId ("AppUuid");
const juce::Identifier ManifestProperties::CompanyNameId ("CompanyName");
const juce::Identifier ManifestProperties::WebLinkId ("WebLink");

const juce::Identifier ManifestProperties::ObjectsId ("Objects");
const juce::Identifier ManifestProperties::HasOpenGLOptionId ("HasOpenGLOption");
const juce::Identifier ManifestProperties::OptionValueId ("value");
const juce::Identifier ManifestProperties::OptionDefaultValueId ("defaultValue");

const juce::Identifier ManifestProperties::ObjectNameId ("objectName");
const juce::Identifier ManifestProperties::IsMainApplicationId ("isMainApplication");
const juce::Identifier ManifestProperties::ObjectPathId ("objectPath");
const juce::Identifier ManifestProperties::VisibleId ("visible");
const juce::Identifier ManifestProperties::AllowUserPathId ("allowUserPath");
const juce::Identifier ManifestProperties::InstallationOptionalId ("installationOptional");
const juce::Identifier ManifestProperties::DefaultSelectionId ("defaultSelection");
const juce::Identifier ManifestProperties::DefaultInstallPathId ("defaultInstallPath");
const juce::Identifier ManifestProperties::CreateUninstallBatScriptId ("createUninstallBatScript");
const juce::Identifier ManifestProperties::RunPostInstallId ("runPostInstall");
const juce::Identifier ManifestProperties::IsUninstallerId ("isUninstaller");

namespace
{
/** Element name = tree type, attributes = text properties, child elements = child trees; text
    between elements is dropped. */
juce::ValueTree treeFromElement (const juce::XmlElement& element)
{
    juce::ValueTree tree (element.getTagName());

    for (int i = 0; i < element.getNumAttributes(); ++i)
        tree.setProperty (element.getAttributeName (i), element.getAttributeValue (i), nullptr);

    // Text children are skipped, so whitespace between elements never becomes a child tree;
    // element children recurse and keep document order.
    for (auto* child : element.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild (treeFromElement (*child), nullptr);

    return tree;
}

juce::String readEmbeddedManifestText()
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("Manifest_xml", size);

    // A missing or empty resource gives an empty text, the same result as bytes that textFromBytes
    // refuses.
    if (data == nullptr || size <= 0)
        return {};

    return ManifestProperties::textFromBytes (data, (size_t) size);
}

/** The leading integer of a text (blanks, an optional sign, decimal digits), wrapping modulo
    2^32 instead of overflowing. */
uint32_t leadingIntegerModulo32 (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    // Digits accumulate unsigned, so 4294967296 wraps to 0 rather than overflowing, and a minus
    // sign is applied by unsigned negation: "-1" gives 4294967295, " 12abc" gives 12, "abc" gives
    // 0.
    const auto negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    uint32_t value = 0;

    while (p.isDigit())
        value = value * 10u + (uint32_t) (p.getAndAdvance() - '0');

    return negative ? 0u - value : value;
}
} // namespace

juce::CriticalSection& manifestLock()
{
    // A function-local static is built once, thread-safely, on first use, so every instance shares
    // this lock whatever the order of static initialisation.
    static juce::CriticalSection lock;
    return lock;
}

int versionStringToInt (const juce::String& version)
{
    juce::StringArray tokens;
    // Splitting at both separators makes "1,2,3" and "1.2.3" read alike, and dropping empty tokens
    // makes "1..2" read as parts 1 and 2.
    tokens.addTokens (version, ",.", "");
    tokens.trim();
    tokens.removeEmptyStrings();

    const auto part = [&tokens] (int index)
    { return index < tokens.size() ? leadingIntegerModulo32 (tokens[index]) : 0u; };

    auto result = (part (0) << 16) + part (1) * 256u + part (2);

    if (tokens.size() >= 4)
        result = result * 256u + part (3);

    return (int) result;
}

juce::ValueTree findChildRecursively (const juce::ValueTree& tree, const juce::Identifier& type)
{
    for (const auto& child : tree)
    {
        // Each child is tested before its own subtree, so a match in an earlier branch wins over
        // any later one, however deep.
        if (child.hasType (type))
            return child;

        if (child.getNumChildren() > 0)
            if (auto found = findChildRecursively (child, type); found.isValid())
                return found;
    }

    return {};
}

//==============================================================================
ManifestProperties::ManifestProperties (ManifestSource source)
    : ValueTreeWrapper (ID, {})
{
    // A none instance takes no lock and stays without a tree until its holder attaches one.
    if (source != ManifestSource::embedded)
        return;

    const juce::ScopedLock sl (manifestLock());

    const auto text = readEmbeddedManifestText();
    std::cout << text << std::endl;

    // Only the tree handle of the parsed temporary is kept.
    state = fromXmlText (text).state;
}

juce::String ManifestProperties::textFromBytes (const char* data, size_t numBytes)
{
    // strnlen stops at the first zero byte within numBytes, so a terminating zero stored with the
    // resource is not part of the text.
    if (Zepsonic::isStrictUtf8 (data, numBytes))
        return juce::String::fromUTF8 (data, (int) strnlen (data, numBytes));

    // Said once per process: every parsing instance reads the same bytes.
    static std::once_flag reported;
    std::call_once (reported, []
                    { std::cerr << "The installer's manifest is not UTF-8 text; it is not read." << std::endl; });
    return {};
}

ManifestProperties ManifestProperties::fromXmlText (const juce::String& text)
{
    const juce::ScopedLock sl (manifestLock());

    ManifestProperties manifest (ManifestSource::none);

    // Text that fails the XML check yields an instance without a tree, the same as text with no
    // parsable root.
    if (!Zepsonic::isSafeXmlText (text))
        return manifest;

    if (auto root = juce::parseXML (text))
        manifest.init (treeFromElement (*root), false);

    return manifest;
}

juce::String ManifestProperties::readRootText (const juce::Identifier& key) const
{
    return state.getProperty (key).toString();
}

juce::String ManifestProperties::getAppName() const
{
    return readRootText (AppNameId);
}
juce::String ManifestProperties::getAppVersion() const
{
    return readRootText (AppVersionId);
}
juce::String ManifestProperties::getAppUuid() const
{
    return readRootText (AppUuidId);
}
juce::String ManifestProperties::getCompanyName() const
{
    return readRootText (CompanyNameId);
}
juce::String ManifestProperties::getWebLink() const
{
    return readRootText (WebLinkId);
}

int ManifestProperties::getAppVersionInt() const
{
    return versionStringToInt (getAppVersion());
}

bool ManifestProperties::readFlag (const juce::var& stored)
{
    const auto text = stored.toString();

    // The integer is tested first, so "2" and "-1" are true. "0" falls through to the word test
    // and is false, as is a missing attribute, whose text is empty. "Yes " is true after trimming;
    // "no" is false.
    if (leadingIntegerModulo32 (text) != 0)
        return true;

    const auto trimmed = text.trim();
    return trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
}

bool ManifestProperties::readOpenGLOption (const juce::Identifier& key) const
{
    const auto option = findChildRecursively (state, HasOpenGLOptionId);
    // When no HasOpenGLOption element exists below the root, both option getters return false.
    return option.isValid() && readFlag (option.getProperty (key));
}

bool ManifestProperties::getOpenGLOptionValue() const
{
    return readOpenGLOption (OptionValueId);
}
bool ManifestProperties::getOpenGLOptionDefault() const
{
    return readOpenGLOption (OptionDefaultValueId);
}

juce::ValueTree ManifestProperties::getObjectsTree() const
{
    // With no "Objects" child this is an invalid tree, and iterating it gives no objects.
    return state.getChildWithName (ObjectsId);
}

juce::Array<ManifestObject> ManifestProperties::getObjects() const
{
    const juce::ScopedLock sl (manifestLock());

    juce::Array<ManifestObject> objects;

    // Text attributes an object lacks read as empty, and flags it lacks read as false.
    for (const auto& child : getObjectsTree())
    {
        const auto text = [&child] (const juce::Identifier& key)
        { return child.getProperty (key).toString(); };
        const auto flag = [&child] (const juce::Identifier& key)
        { return readFlag (child.getProperty (key)); };

        ManifestObject object;
        object.objectName = text (ObjectNameId);
        object.objectPath = text (ObjectPathId);
        object.isMainApplication = flag (IsMainApplicationId);
        object.isUninstaller = flag (IsUninstallerId);
        object.visible = flag (VisibleId);
        object.allowUserPath = flag (AllowUserPathId);
        object.installationOptional = flag (InstallationOptionalId);
        object.defaultSelection = flag (DefaultSelectionId);
        object.defaultInstallPath = text (DefaultInstallPathId);
        object.runPostInstall = flag (RunPostInstallId);
        object.createUninstallBatScript = flag (CreateUninstallBatScriptId);
        objects.add (object);
    }

    return objects;
}

void ManifestProperties::removeObject (const juce::String& objectPath)
{
    const juce::ScopedLock sl (manifestLock());

    auto objects = getObjectsTree();

    // Walking from the last child down keeps the indices still to be visited valid after a
    // removal, so neighbouring duplicates are all removed.
    for (int i = objects.getNumChildren(); --i >= 0;)
        if (objects.getChild (i).getProperty (ObjectPathId).toString() == objectPath)
            objects.removeChild (i, nullptr);
}

void ManifestProperties::setInstallPath (const juce::String& objectPath, const juce::String& path)
{
    const juce::ScopedLock sl (manifestLock());

    // A ValueTree copy refers to the same shared node, so setting the property on the loop
    // variable edits the manifest itself.
    for (auto object : getObjectsTree())
    {
        if (object.getProperty (ObjectPathId).toString() == objectPath)
        {
            object.setProperty (DefaultInstallPathId, path, nullptr);
            return;
        }
    }
}
