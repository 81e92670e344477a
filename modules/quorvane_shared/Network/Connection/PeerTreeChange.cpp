/*
 * Decodes one juce::ValueTreeSynchroniser message from a peer into a key name and a simple value,
 * and later sets that value on a tree. read walks the bytes once through Reader, which never reads
 * past the given size. It checks the type byte, an empty path, the key text, and a compressed
 * value size that must span exactly the rest of the message. readSimpleValue then turns the marker
 * and body into a var. keyIn and applyTo run afterwards: keyIn picks the tree's existing
 * identifier or admits a new one within maxPropertiesPerTree, and applyTo sets the value.
 */
#include "PeerTreeChange.h"

#include "StrictUtf8.h"

#include <cstring>

namespace Quorvane
{

namespace
{
    // Values of juce::ValueTreeSynchroniser's change type byte and of juce::var's stream markers.
    constexpr juce::uint8 propertyChangedType = 1;

    // These are the markers juce::var writes for the accepted types; any other byte falls to the
    // default case in readSimpleValue and the change is refused.
    enum VarMarker : juce::uint8
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6
    };

    // A bounds-checked cursor over the received bytes: every read compares against remaining()
    // first, so pos never passes end.
    class Reader
    {
    public:
        Reader (const void* data, size_t size)
            : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

        size_t remaining() const noexcept { return end - pos; }
        const juce::uint8* current() const noexcept { return bytes + pos; }

        bool readByte (juce::uint8& out)
        {
            if (remaining() < 1)
                return false;

            out = bytes[pos++];
            return true;
        }

        /** juce::OutputStream::writeCompressedInt for a value that must not be negative. */
        bool readCompressedCount (juce::uint32& out)
        {
            juce::uint8 sizeByte = 0;

            // The size byte counts the value bytes that follow, lowest byte first. A set high bit
            // marks a negative value in JUCE's encoding and is refused, as is any size above four
            // bytes. Example: 300 arrives as 2, 0x2c, 0x01, which gives 0x012c.
            if (!readByte (sizeByte) || (sizeByte & 0x80) != 0 || sizeByte > 4 || remaining() < sizeByte)
                return false;

            out = 0;

            for (int i = 0; i < sizeByte; ++i)
                out |= (juce::uint32) bytes[pos++] << (8 * i);

            // Values above the largest int are refused, so the count always fits an int.
            return out <= 0x7fffffff;
        }

        /** A zero-terminated UTF-8 text of at most maxBytes bytes (without the terminator). */
        bool readZeroTerminated (juce::String& out, int maxBytes)
        {
            const auto* start = current();
            // memchr searches only the remaining bytes, so a key with no terminator inside the
            // message is refused rather than read beyond it.
            const auto* terminator = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));

            if (terminator == nullptr)
                return false;

            const auto length = (int) (terminator - start);

            // The length is checked before any String is built, and the text must also pass the
            // strict UTF-8 check.
            if (length > maxBytes || !Zepsonic::isStrictUtf8 ((const char*) start, (size_t) length))
                return false;

            out = juce::String::fromUTF8 ((const char*) start, length);
            // The terminator is skipped as well, so the next read starts at the value size.
            pos += (size_t) length + 1;
            return true;
        }

    private:
        const juce::uint8* bytes;
        size_t end;
        size_t pos = 0;
    };

    // Builds the var for one marker only when the body has exactly that type's size; any other
    // size yields nothing.
    std::optional<juce::var> readSimpleValue (juce::uint8 marker, const juce::uint8* body, size_t bodySize)
    {
        switch (marker)
        {
            case markerInt:
                if (bodySize != 4)
                    return {};
                return juce::var ((int) juce::ByteOrder::littleEndianInt (body));

            case markerInt64:
                if (bodySize != 8)
                    return {};
                return juce::var ((juce::int64) juce::ByteOrder::littleEndianInt64 (body));

            case markerBoolTrue:
            case markerBoolFalse:
                if (bodySize != 0)
                    return {};
                return juce::var (marker == markerBoolTrue);

            case markerDouble:
            {
                if (bodySize != 8)
                    return {};
                // The eight bytes are copied into the double with memcpy rather than cast, which
                // is the standard way to reinterpret bits.
                auto bits = juce::ByteOrder::littleEndianInt64 (body);
                double d;
                std::memcpy (&d, &bits, sizeof (d));
                return juce::var (d);
            }

            case markerString:
            {
                // JUCE writes the text with its terminator; a body without one is not a string.
                if (bodySize < 1 || bodySize - 1 > (size_t) PeerTreeChange::maxStringBytes || body[bodySize - 1] != 0)
                    return {};

                // The body is known to end in zero, so strnlen never runs past it. The text ends
                // at its first zero byte, and that length is what the UTF-8 check and the String
                // both use.
                const auto length = (int) ::strnlen ((const char*) body, bodySize);

                if (!Zepsonic::isStrictUtf8 ((const char*) body, (size_t) length))
                    return {};

                return juce::var (juce::String::fromUTF8 ((const char*) body, length));
            }

            default:
                return {}; // arrays, binary values, objects, undefined and unknown markers
        }
    }
} // namespace

// Null data or any mismatch yields nothing. An accepted message is: type 1, path length 0, the key
// bytes and their terminator, a count n, then exactly n bytes of marker and body.
std::optional<PeerTreeChange> PeerTreeChange::read (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return {};

    Reader reader (data, numBytes);
    juce::uint8 type = 0, pathLength = 0;

    // The type byte and then the path: one zero byte, the root, and nothing else.
    if (!reader.readByte (type) || type != propertyChangedType)
        return {};

    if (!reader.readByte (pathLength) || pathLength != 0)
        return {};

    juce::String name;

    // An empty key is refused, as is an overlong one.
    if (!reader.readZeroTerminated (name, maxKeyBytes) || name.isEmpty())
        return {};

    juce::uint32 valueSize = 0;

    // The value size counts the marker together with its body, and it must use up the message
    // exactly: trailing bytes and a short message are both refused.
    if (!reader.readCompressedCount (valueSize) || valueSize < 1 || valueSize != reader.remaining())
        return {};

    juce::uint8 marker = 0;
    // This read cannot fail, because valueSize is at least one and equals the bytes that remain.
    reader.readByte (marker);

    auto value = readSimpleValue (marker, reader.current(), reader.remaining());

    if (!value.has_value())
        return {};

    return PeerTreeChange{ std::move (name), std::move (*value) };
}

// Names are compared as text, so finding an existing key creates no new identifier. The size limit
// is checked only after the search: with 64 properties an existing key is still found, while a new
// key yields nothing.
std::optional<juce::Identifier> PeerTreeChange::keyIn (const juce::ValueTree& tree) const
{
    if (!tree.isValid())
        return {};

    const auto numProperties = tree.getNumProperties();

    for (int i = 0; i < numProperties; ++i)
    {
        const auto existing = tree.getPropertyName (i);

        if (existing.toString() == keyName)
            return existing;
    }

    if (numProperties >= maxPropertiesPerTree)
        return {};

    return juce::Identifier (keyName);
}

bool PeerTreeChange::applyTo (juce::ValueTree& tree) const
{
    const auto key = keyIn (tree);

    if (!key.has_value())
        return false;

    // No undo manager is passed, so the change is not recorded for undo.
    tree.setProperty (*key, value, nullptr);
    return true;
}

} // namespace Quorvane
