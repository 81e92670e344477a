#include "ValueTreeFile.h"

#include "StrictUtf8.h"
#include "TestHookSlot.h"
#include "ValueTreeFileTestHooks.h"
#include "XmlTextCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
const juce::Identifier transferType ("Transfer");
const char* const changedByAnotherProgram = "was changed by another program (it does not hold what this program last stored there, or read there before it stored anything); "
                                            "that file is kept as it is, and the next start reads it. "
                                            "Changes made from now on are not stored: they last only until this program quits";
const char* const keptForNextStart = "nothing is stored in its place until the next start";

// An element that names one attribute twice is not well-formed XML, but JUCE's reader takes
// it, and the tree then holds one key twice, of which a save keeps only one.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (!names.addIfNotAlreadyThere (element.getAttributeName (i)))
            return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

/** Walks a binary tree stream the way juce::ValueTree::readFromStream reads it and refuses one
    whose counts could never fit in it. JUCE's reader trusts those counts: a damaged settings
    file could make it reserve gigabytes for children or loop for billions of elements, which
    would stop the application at every start. A stream that passes is handed to JUCE as is.

    The stream must also end exactly where its tree ends. JUCE's reader takes the end of the
    data as zeros, so a file cut short (a full disk, a copy interrupted) would read as a smaller
    tree, and a count that a damaged byte made too small leaves bytes unread.

    The walk keeps its own stack instead of recursing, so that any nesting depth can be looked
    at. Only a depth that JUCE's own recursive reading, copying, writing and freeing of the tree
    could not survive on a small thread stack is refused; real settings are a few levels deep. */
class TreeStreamCheck
{
public:
    static constexpr size_t maxDepth = 1500;

    TreeStreamCheck (const void* data, size_t numBytes)
        : bytes (static_cast<const juce::uint8*> (data)), size (numBytes)
    {
    }

    bool isReadable()
    {
        if (!beginTree())
            return false;

        while (!frames.empty())
            if (!step())
                return false;

        return !damaged && pos == size;
    }

private:
    enum class Stage
    {
        properties, // properties of a tree still to read, then its child count
        children,   // children of a tree still to read
        elements    // elements of an array value still to read
    };

    struct Frame
    {
        Stage stage;
        int remaining;
    };

    bool atEnd() const noexcept { return pos >= size; }

    juce::uint8 nextByte() noexcept
    {
        if (atEnd())
        {
            damaged = true;
            return 0;
        }

        return bytes[pos++];
    }

    void skip (juce::int64 numBytes) noexcept
    {
        const auto wanted = (juce::int64) pos + juce::jmax ((juce::int64) 0, numBytes);
        damaged = damaged || wanted > (juce::int64) size;
        pos = (size_t) juce::jmin ((juce::int64) size, wanted);
    }

    bool fits (int count) const noexcept { return (juce::int64) count <= (juce::int64) size; }

    /** Steps past a text and its terminating zero; a text that the end cuts off is damaged. */
    void skipString() noexcept
    {
        while (nextByte() != 0 && !damaged)
        {
        }
    }

    // JUCE never writes text that is not UTF-8, and its reader turns such bytes (an overlong or
    // cut sequence, a stray lead byte) into other characters at every save, or steps over the
    // end of the text: a file that holds them is damaged.
    bool isUtf8 (size_t start, size_t end) const
    {
        return Zepsonic::isStrictUtf8 (reinterpret_cast<const char*> (bytes + start), end - start);
    }

    /** A name or type: false when the stream holds one that is not UTF-8; `isEmpty` tells
        whether it was empty (or missing at the end of the stream). */
    bool readName (bool& isEmpty)
    {
        const auto start = pos;
        skipString();
        isEmpty = pos == start || bytes[start] == 0;
        return isEmpty || isUtf8 (start, pos);
    }

    int readCompressedInt() noexcept
    {
        const auto sizeByte = nextByte();
        const int numBytes = sizeByte & 0x7f;

        if (sizeByte == 0)
            return 0;

        // JUCE never writes more than four bytes, and its reader stops on an assertion there.
        if (numBytes > 4)
        {
            damaged = true;
            return 0;
        }

        if (size - pos < (size_t) numBytes)
        {
            skip (numBytes);
            return 0;
        }

        juce::uint32 value = 0;
        for (int i = 0; i < numBytes; ++i)
            value |= (juce::uint32) nextByte() << (8 * i);

        // JUCE writes each number in as few bytes as it needs, and zero as one byte 0: any other
        // form is a damaged byte.
        const auto highestByte = numBytes > 0 ? value >> (8 * (numBytes - 1)) : 0;
        damaged = damaged || highestByte == 0;

        return (sizeByte & 0x80) != 0 ? -(int) value : (int) value;
    }

    /** A text value: JUCE writes its UTF-8 bytes and one zero. Its reader takes every byte
        up to the given length and stops at the first zero, so a text without its zero, or
        with one inside, would change at the next save. */
    bool skipTextValue (size_t numBytes)
    {
        const auto start = pos;
        skip ((juce::int64) numBytes);

        if (damaged || numBytes == 0)
            return false;

        const auto* text = bytes + start;
        return std::memchr (text, 0, numBytes) == text + numBytes - 1 && isUtf8 (start, pos);
    }

    bool push (Stage stage, int count)
    {
        if (!fits (count) || frames.size() >= maxDepth)
            return false;

        frames.push_back ({ stage, count });
        return true;
    }

    /** One tree's type and property count; false for a stream that must be refused. A tree
        without a type ends its parent's children, as in JUCE. */
    bool beginTree()
    {
        bool noType = false;

        if (!readName (noType))
            return false;

        if (noType)
        {
            if (!frames.empty() && frames.back().stage == Stage::children)
                frames.back().remaining = 0;

            return true;
        }

        const auto numProps = readCompressedInt();

        // JUCE never writes a negative count, and its reader stops on an assertion there.
        if (numProps < 0)
            return false;

        return push (Stage::properties, numProps);
    }

    bool beginVar()
    {
        const auto numBytes = readCompressedInt();

        // A negative size reads as no value at all, which the next save would store.
        if (numBytes < 0)
            return false;

        if (numBytes == 0)
            return true;

        if (!fits (numBytes))
            return false;

        enum Marker
        {
            intMarker = 1,
            boolTrueMarker = 2,
            boolFalseMarker = 3,
            doubleMarker = 4,
            stringMarker = 5,
            int64Marker = 6,
            arrayMarker = 7,
            binaryMarker = 8,
            undefinedMarker = 9
        };

        switch (nextByte())
        {
            case intMarker:
                skip (4);
                return true;
            case int64Marker:
            case doubleMarker:
                skip (8);
                return true;
            case boolTrueMarker:
            case boolFalseMarker:
                return true;
            case arrayMarker:
                return push (Stage::elements, juce::jmax (0, readCompressedInt()));
            case stringMarker:
                return skipTextValue ((size_t) numBytes - 1);
            case binaryMarker:
                skip (numBytes - 1);
                return true;
            case undefinedMarker:
                // JUCE writes an undefined value as its marker alone, and reads it as a void
                // one, which it writes back as a void one.
                return numBytes == 1;
            default:
                // JUCE writes no other kind of value; its reader would turn this one into
                // nothing, so the next save would drop the property.
                return false;
        }
    }

    bool step()
    {
        auto& frame = frames.back();

        if (frame.remaining <= 0)
        {
            if (frame.stage != Stage::properties)
            {
                frames.pop_back();
                return true;
            }

            const auto numChildren = readCompressedInt();

            if (!fits (numChildren))
                return false;

            frame = { Stage::children, numChildren };
            return true;
        }

        --frame.remaining;

        switch (frame.stage)
        {
            case Stage::properties:
            {
                bool noName = false;
                return readName (noName) && (noName || beginVar());
            }
            case Stage::elements:
                return beginVar();
            case Stage::children:
                return beginTree();
        }

        return false;
    }

    const juce::uint8* bytes;
    size_t size;
    size_t pos = 0;
    bool damaged = false; // the stream ends early or holds what JUCE never writes
    std::vector<Frame> frames;
};

const juce::XmlElement::TextFormat& defaultXmlFormat()
{
    static const juce::XmlElement::TextFormat format;
    return format;
}

// The function a test put before every write, if any.
TestHookSlot<ValueTreeFileTestHooks::BeforeWrite> beforeWrite;
} // namespace

namespace ValueTreeFileTestHooks
{
ScopedBeforeWrite::ScopedBeforeWrite (BeforeWrite function)
{
    beforeWrite.set (std::move (function));
}

ScopedBeforeWrite::~ScopedBeforeWrite()
{
    beforeWrite.clear();
}
} // namespace ValueTreeFileTestHooks

ValueTreeFile::ValueTreeFile (juce::ValueTree treeToWatch, juce::File fileToUse, HeldFolder::Links linkInPlaceOfFolder)
    : juce::Thread ("ValueTreeFile"),
      watched (treeToWatch),
      file (fileToUse),
      folder (fileToUse.getFullPathName().isNotEmpty() ? fileToUse.getParentDirectory() : juce::File(), linkInPlaceOfFolder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    saveAsXml = false;
    selfReference = this;

    const auto hasPath = file.getFullPathName().isNotEmpty();

    if (hasPath)
        checkFileAtStart();

    // Only a file that is not there starts from the tree as it is. One that may well be there
    // but cannot be looked at holds the user's settings: the tree runs on as it is, and nothing
    // is stored in the file's place until the next start.
    struct stat info;
    auto why = juce::Result::ok();
    const auto found = hasPath && folder.getInfo (file.getFileName(), info, HeldFolder::Links::followed, why);

    if (why.failed())
        storeNothingUntilNextStart (why.getErrorMessage());
    else if (hasPath && !found)
        handOverWholeTree();

    startThread (juce::Thread::Priority::normal);
    enabled = true;
    watched.addListener (this);

    if (found && S_ISREG (info.st_mode))
        load();
}

void ValueTreeFile::checkFileAtStart()
{
    auto usable = juce::Result::ok();
    struct stat info;

    // A folder that cannot be used is reported by the first save, which fails for that reason.
    const auto open = folder.use (usable, true);

    if (open == nullptr)
        return;

    noteFolderStoredIn (*open);

    removeLeftoverSaveFiles();

    if (!folder.getInfo (file.getFileName(), info, HeldFolder::Links::followed))
        return;

    // Nothing can be read from a folder, nor saved in its place; what it holds is not ours.
    if (S_ISDIR (info.st_mode))
        report ("is a folder, so the settings can be neither read nor saved; running with defaults");

    // Reading a pipe or a device could wait for ever: only a regular file (or a link to one)
    // holds settings.
    else if (!S_ISREG (info.st_mode))
        setAsideUnreadableFile ("is not a regular file");
}

void ValueTreeFile::storeNothingUntilNextStart (const juce::String& problem)
{
    storesNothing = true;
    report (problem + "; running with defaults, and nothing is stored in its place until the next start");
}

void ValueTreeFile::keepAnotherProgramsFile()
{
    // Once: every later save and removal finds the same file.
    if (!storesNothing.exchange (true))
        report (changedByAnotherProgram);
}

void ValueTreeFile::handOverWholeTree()
{
    // No file is there now, and nothing was read or written here yet: whatever is there by the
    // time this is stored was made by someone else meanwhile (a volume mounted, the user's own
    // copy put back) and was never read, so the save only creates the file.

    // An invalid tree has nothing to store.
    if (!watched.isValid())
        return;

    const juce::ScopedLock sl (lock);
    pending = std::make_unique<juce::ValueTree> (watched.createCopy());
    saveEvent.signal();
}

bool ValueTreeFile::keepsTreeInMemoryOnly() const
{
    return storesNothing || file.getFullPathName().isEmpty();
}

void ValueTreeFile::report (const juce::String& problem) const
{
    // A report that could not be written (standard error going to a file on a full disk) must
    // not silence every later one.
    std::cerr.clear();
    std::cerr << "Settings file " << file.getFullPathName() << ": " << problem << std::endl;
}

void ValueTreeFile::removeLeftoverSaveFiles() const
{
    // A save cut off by the end of its process leaves its copy behind; nobody else would ever
    // remove it.
    SaveInProgressFile::removeAbandonedCopies (folder, file.getFileName());
}

bool ValueTreeFile::setAsideUnreadableFile (const juce::String& problem)
{
    const auto copy = DamagedCopies::nextName (folder, file.getFileName());

    if (const auto moved = folder.renameToNewName (file.getFileName(), copy); moved.failed())
    {
        report (problem + "; it could not be kept aside (" + moved.getErrorMessage() + "), so it is left as it is");
        return false;
    }

    report (problem + "; kept it as " + copy + " and started again from the defaults");
    DamagedCopies::removeOldest (folder, file.getFileName(), copy);
    return true;
}

ValueTreeFile::~ValueTreeFile()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    signalThreadShouldExit();
    saveEvent.signal();
    stopThread (stopTimeoutMs);
    watched.removeListener (this);

    const juce::ScopedLock sl (lock);
    pending.reset();
}

juce::ValueTree ValueTreeFile::readContents (const juce::MemoryBlock& contents, Form form)
{
    if (form == Form::xml)
    {
        // As in the binary form, bytes that are not UTF-8 come out differently at every save.
        if (!Zepsonic::isStrictUtf8 (static_cast<const char*> (contents.getData()), contents.getSize()))
            return {};

        // The text ends at a zero byte: whatever follows it, a cut included, would go unseen.
        if (contents.getSize() > 0 && std::memchr (contents.getData(), 0, contents.getSize()) != nullptr)
            return {};

        const auto text = juce::MemoryInputStream (contents, false).readEntireStreamAsString();

        if (!Zepsonic::isSafeXmlText (text) || !Zepsonic::holdsWholeRootElement (text))
            return {};

        const auto element = juce::XmlDocument::parse (text);
        return element != nullptr && !hasRepeatedAttribute (*element) ? juce::ValueTree::fromXml (*element)
                                                                      : juce::ValueTree();
    }

    if (!TreeStreamCheck (contents.getData(), contents.getSize()).isReadable())
        return {};

    juce::MemoryInputStream in (contents, false);
    return juce::ValueTree::readFromStream (in);
}

bool ValueTreeFile::writeContents (const juce::ValueTree& tree, juce::OutputStream& out, Form form)
{
    if (form == Form::binary)
    {
        tree.writeToStream (out);
        return true;
    }

    const auto element = tree.createXml();

    if (element == nullptr)
        return false;

    element->writeTo (out, defaultXmlFormat());
    return true;
}

void ValueTreeFile::load()
{
    // Nothing can be loaded into an invalid tree, which is also all its file holds.
    if (!watched.isValid())
        return;

    juce::MemoryBlock contents;
    auto usable = juce::Result::ok();
    const auto open = folder.use (usable, false);

    // Read in the folder held, so that what was read is known to be that folder's.
    const auto read = open != nullptr ? HeldFolder::read (*open, file.getFileName(), contents, HeldFolder::Links::followed)
                                      : (usable.failed() ? usable : juce::Result::fail ("its folder could not be used"));

    if (read.failed())
    {
        storeNothingUntilNextStart (read.getErrorMessage());
        return;
    }

    const auto loaded = readContents (contents, saveAsXml ? Form::xml : Form::binary);

    // The file may still hold most of the user's settings: keep it for them, and store the
    // fresh tree in its place, so that what is made new now (the application's uuid above all)
    // stays the same at the next start.
    if (!loaded.isValid())
    {
        if (setAsideUnreadableFile (contents.isEmpty() ? "is empty" : "is damaged or cut short"))
            handOverWholeTree();

        return;
    }

    // These bytes are this object's own in this folder: a save may replace them, wherever they
    // come from by then (a copy renamed over them, the folder back at the path).
    if (const auto readFrom = HeldFolder::identify (*open))
    {
        const juce::ScopedLock storing (storeLock);
        ownContents.noteRead (*readFrom, contents);
    }

    loading = true;
    watched.copyPropertiesAndChildrenFrom (loaded, nullptr);
    loading = false;
}

void ValueTreeFile::loadContentsInto (juce::ValueTree& tree, const juce::MemoryBlock& contents, Form form)
{
    const auto loaded = readContents (contents, form);

    // An empty, unreadable or damaged file changes nothing: the tree keeps its defaults.
    if (loaded.isValid())
        tree.copyPropertiesAndChildrenFrom (loaded, nullptr);
}

void ValueTreeFile::changed()
{
    if (!enabled || loading)
        return;

    const auto now = juce::Time::getMillisecondCounter();

    if (firstChangeMs == 0)
    {
        startTimer ((int) juce::jmax ((juce::uint32) 1, debounceMs / 2));
        firstChangeMs = now;
    }

    lastChangeMs = now;
}

void ValueTreeFile::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto now = juce::Time::getMillisecondCounter();

    if (now - lastChangeMs < debounceMs && now - firstChangeMs < maxDelayMs)
        return;

    const juce::ScopedLock sl (lock);

    // The save thread has not taken the previous copy yet: try again at the next tick.
    if (pending != nullptr)
        return;

    handOverCopy();
}

void ValueTreeFile::handOverCopy()
{
    stopTimer();
    pending = std::make_unique<juce::ValueTree> (transferType);
    prepareTransferTree (watched, *pending);
    saveEvent.signal();
    firstChangeMs = 0;
}

bool ValueTreeFile::hasNothingUnsaved() const
{
    return pending == nullptr && unsaved == nullptr && firstChangeMs == 0;
}

bool ValueTreeFile::saveChangesNotYetStored (int timeoutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedLock sl (lock);

        // A copy the thread has not taken yet is older than the tree: the newer copy replaces it.
        if (firstChangeMs != 0)
            handOverCopy();

        if (hasNothingUnsaved())
            return true;

        // Also wakes a failed save from its wait for the next try.
        saveEvent.signal();
    }

    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);

            if (hasNothingUnsaved())
                return true;
        }

        const auto waited = (int) (juce::Time::getMillisecondCounter() - start);

        if (waitingStopped)
        {
            report ("the last changes were not stored yet when waiting for them was stopped after " + juce::String (waited) + " ms");
            return false;
        }

        if (waited >= timeoutMs)
        {
            report ("the last changes were not stored within " + juce::String (timeoutMs) + " ms");
            return false;
        }

        saveTried.wait (timeoutMs - waited);
    }
}

void ValueTreeFile::stopWaiting()
{
    waitingStopped = true;
    saveTried.signal();
}

void ValueTreeFile::prepareTransferTree (juce::ValueTree& source, juce::ValueTree& destination)
{
    destination.copyPropertiesAndChildrenFrom (source, nullptr);
}

void ValueTreeFile::run()
{
    for (;;)
    {
        bool retrying = false;
        bool handedOver = false;
        {
            const juce::ScopedLock sl (lock);
            retrying = unsaved != nullptr;
            handedOver = pending != nullptr;
        }

        if (threadShouldExit())
        {
            // A copy handed over (the tree of a start without a file above all) is written
            // before the thread ends, within the destructor's bound; a failed one is not tried
            // again.
            if (handedOver)
                saveOrKeepForRetry();

            return;
        }

        saveEvent.wait (retrying ? retryIntervalMs : -1);

        if (!threadShouldExit())
            saveOrKeepForRetry();
    }
}

void ValueTreeFile::saveOrKeepForRetry()
{
    const juce::ScopedLock writing (writeLock);
    juce::ValueTree copy;
    {
        const juce::ScopedLock sl (lock);

        // A newer copy replaces one that could not be saved.
        if (pending != nullptr)
            unsaved = std::move (pending);

        // Stays in `unsaved` while it is written, so that it counts as not stored yet; only a
        // holder of writeLock replaces or drops it, so the tree written here is no one else's.
        if (unsaved != nullptr)
            copy = *unsaved;
    }

    if (copy.isValid())
    {
        saving = true;
        const auto result = writeTransferCopy (copy);
        saving = false;

        const juce::ScopedLock sl (lock);
        noteSaveResult (result);
    }

    saveTried.signal();
}

bool ValueTreeFile::saveWatchedOrKeepForRetry()
{
    const auto result = saveAsXml ? writeElement (watched.createXml().get()) : writeTree (watched);
    const juce::ScopedLock sl (lock);

    // The copy taken now is what the save thread tries again; an invalid tree has nothing that
    // a later try could store.
    if (result.failed() && watched.isValid())
        unsaved = std::make_unique<juce::ValueTree> (watched.createCopy());

    const auto stored = noteSaveResult (result);

    // Wakes the save thread, which otherwise waits for the next change.
    if (unsaved != nullptr)
        saveEvent.signal();

    return stored;
}

bool ValueTreeFile::noteSaveResult (const juce::Result& result)
{
    if (result.wasOk())
    {
        if (failureReported)
            report ("saved after all");

        unsaved.reset();
        failureReported = false;
        return true;
    }

    // Without a path the owner chose to keep the tree in memory only; a file not read at start
    // is never written over.
    if (keepsTreeInMemoryOnly())
    {
        unsaved.reset();
        return false;
    }

    // Once, not at every try: the next try may fail for the same reason for a long time.
    if (!failureReported)
        report ("could not be saved (" + result.getErrorMessage() + "); the settings stay as they are in memory, and saving is tried again every " + juce::String (retryIntervalMs) + " ms");

    failureReported = true;
    return false;
}

juce::Result ValueTreeFile::writeTransferCopy (const juce::ValueTree& copy)
{
    if (!saveAsXml)
        return writeTree (copy);

    const auto text = copy.toXmlString (defaultXmlFormat());
    const auto element = juce::XmlDocument::parse (text);
    return writeElement (element.get());
}

bool ValueTreeFile::saveNow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock writing (writeLock);
    dropPendingSave();
    return saveWatchedOrKeepForRetry();
}

void ValueTreeFile::deleteFile()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock writing (writeLock);
    dropPendingSave();

    if (keepsTreeInMemoryOnly())
        return;

    const juce::ScopedLock storing (storeLock);
    auto found = SaveInProgressFile::Found::unknown;
    const auto removed = SaveInProgressFile::removeOwn (folder, file.getFileName(), ownContents, found);

    // What is at the name and holds none of this object's own bytes is another program's.
    if (found == SaveInProgressFile::Found::others)
        keepAnotherProgramsFile();
    else if (removed.failed())
        report ("could not be removed (" + removed.getErrorMessage() + ")");
}

void ValueTreeFile::dropPendingSave()
{
    stopTimer();
    firstChangeMs = 0;

    const juce::ScopedLock sl (lock);
    pending.reset();
    unsaved.reset();
    failureReported = false;
}

bool ValueTreeFile::save (juce::ValueTree tree)
{
    return writeTree (tree).wasOk();
}

bool ValueTreeFile::save (juce::XmlElement* element)
{
    return writeElement (element).wasOk();
}

juce::Result ValueTreeFile::writeTree (const juce::ValueTree& tree)
{
    return replaceFileWith ([&tree] (juce::OutputStream& out)
                            { return writeContents (tree, out, Form::binary); });
}

juce::Result ValueTreeFile::writeElement (const juce::XmlElement* element)
{
    // Writing nothing in place of the stored settings would wipe them; keep the file instead.
    if (element == nullptr)
        return juce::Result::fail ("there was nothing to write");

    return replaceFileWith ([element] (juce::OutputStream& out)
                            {
                                element->writeTo (out, defaultXmlFormat());
                                return true; });
}

juce::Result ValueTreeFile::replaceFileWith (const std::function<bool (juce::OutputStream&)>& writeContent)
{
    if (keepsTreeInMemoryOnly())
        return juce::Result::fail (storesNothing ? keptForNextStart : "it has no path");

    // Written whole in memory first: the copy on disk then takes it in as few writes as the
    // system allows, and any part it refuses is an error rather than a shorter file.
    juce::MemoryOutputStream contents;

    if (!writeContent (contents))
        return juce::Result::fail ("there was nothing to write");

    // The folder is opened (and made) here when that could not be done at start.
    auto usable = juce::Result::ok();
    const auto open = folder.use (usable, true);

    if (open == nullptr)
        return usable;

    beforeWrite.call (file);
    const juce::ScopedLock storing (storeLock);

    // Another save of this object may have found another program's file meanwhile.
    if (storesNothing)
        return juce::Result::fail (keptForNextStart);

    noteFolderStoredIn (*open);
    auto found = SaveInProgressFile::Found::unknown;
    const auto result = SaveInProgressFile::replaceOwn (folder, file.getFileName(), contents.getData(), contents.getDataSize(), ownContents, found);

    if (found == SaveInProgressFile::Found::others)
        keepAnotherProgramsFile();

    return result;
}

void ValueTreeFile::noteFolderStoredIn (const HeldFolder::OwnedDescriptor& open)
{
    const auto now = HeldFolder::identify (open);

    if (!now.has_value())
        return;

    const auto changed = folderStoredIn.has_value() && *folderStoredIn != *now;
    folderStoredIn = now;

    if (changed)
        juce::MessageManager::callAsync ([weakFile = selfReference]
                                         {
                                             if (auto* self = weakFile.get(); self != nullptr && self->onFolderChanged)
                                                 self->onFolderChanged(); });
}
