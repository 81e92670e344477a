#include "installer/routines/InstallLocationStore.h"

#include "SaveInProgressFile.h"
#include "WindowsPlatform.h"

namespace
{
const juce::Identifier locationsType ("Locations");

/** Far more than any number of product records needs; a larger file is not read. */
constexpr juce::int64 maxStoreBytes = 1024 * 1024;

constexpr int maxTreeDepth = 32;

/** Walks the binary tree form without building anything: a zero-ended type name, the
    properties (zero-ended name, then a value that says its own length), then the children. */
class TreeDataChecker
{
public:
    TreeDataChecker (const void* data, size_t numBytes)
        : input (data, numBytes, false)
    {
    }

    /** Only the tree at the start counts; bytes after it are left unread, as a reader would. */
    bool check() { return readTree (0); }

private:
    bool readTree (int depth)
    {
        if (depth > maxTreeDepth || !readName())
            return false;

        const auto numProperties = readCount();

        for (int i = 0; i < numProperties; ++i)
            if (!readName() || !skipValue())
                return false;

        const auto numChildren = numProperties < 0 ? -1 : readCount();

        for (int i = 0; i < numChildren; ++i)
            if (!readTree (depth + 1))
                return false;

        return numProperties >= 0 && numChildren >= 0;
    }

    juce::int64 remaining() { return input.getTotalLength() - input.getPosition(); }

    /** A non-empty text ended by a zero byte inside the data. */
    bool readName()
    {
        const auto start = input.getPosition();

        while (!input.isExhausted())
            if (input.readByte() == 0)
                return input.getPosition() - start > 1;

        return false;
    }

    /** A count that the remaining bytes could hold (every entry takes at least one byte);
        -1 when it could not. */
    int readCount()
    {
        if (input.isExhausted() || (input.readByte() & 0x7f) > 4 || !input.setPosition (input.getPosition() - 1))
            return -1;

        const auto count = input.readCompressedInt();
        return count >= 0 && count <= remaining() ? count : -1;
    }

    bool skipValue()
    {
        const auto numBytes = readCount();

        if (numBytes < 0)
            return false;

        input.skipNextBytes (numBytes);
        return true;
    }

    juce::MemoryInputStream input;
};
} // namespace

bool isWellFormedTreeData (const void* data, size_t numBytes)
{
    return data != nullptr && numBytes > 0 && TreeDataChecker (data, numBytes).check();
}

juce::File getLocationsFile()
{
    const auto commonAppData = WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::commonAppData);
    const auto file = WindowsPlatform::toHostPath (commonAppData + "\\Quorvane\\Locations");

    if (file == juce::File() || WindowsPlatform::checkDestination (file).failed())
        return {};

    if (file.hasWriteAccess() && !file.existsAsFile())
        file.create();

    return file;
}

juce::ValueTree readLocations()
{
    const auto file = getLocationsFile();

    if (!file.existsAsFile() || file.getSize() > maxStoreBytes)
        return {};

    juce::MemoryBlock data;

    if (!file.loadFileAsData (data) || !isWellFormedTreeData (data.getData(), data.getSize()))
        return {};

    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}

bool writeLocations (const juce::ValueTree& locations)
{
    const auto file = getLocationsFile();

    if (file == juce::File())
        return false;

    juce::MemoryOutputStream data;
    locations.writeToStream (data);
    return SaveInProgressFile::replace (file, data.getData(), data.getDataSize()).wasOk();
}

bool setInstallLocation (const Quorvane::Product& product, const juce::String& path)
{
    if (!getLocationsFile().existsAsFile())
        return false;

    auto locations = readLocations();

    if (!locations.isValid())
        locations = juce::ValueTree (locationsType);

    const auto propertyName = product.name.replace (" ", "_");

    // An empty path would tell the hub's clients that the product is installed nowhere.
    if (propertyName.isEmpty() || path.isEmpty())
        return false;

    locations.setProperty (propertyName, path, nullptr);
    return writeLocations (locations);
}
