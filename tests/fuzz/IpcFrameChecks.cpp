// Properties of what a local client's bytes go through on the hub's side: the bounded frame
// reader, fed in pieces of any size, and the reader of tree changes, applied to a connection
// tree as the hub's endpoint applies them.

#include "FuzzChecks.h"

#include "ConnectionCallbacks.h"
#include "FramedConnection.h"
#include "PeerTreeChange.h"
#include "QuorvaneClient.h"

#include <optional>

namespace quorvanefuzz
{
namespace
{
    using Quorvane::QuorvaneClient;

    // The socket as the fuzzer's bytes describe it: the first byte says how many piece sizes
    // follow, the pieces are handed out in those sizes in turn, and the rest is the stream.
    class PiecewiseStream
    {
    public:
        PiecewiseStream (const std::uint8_t* data, std::size_t size)
        {
            const auto numSizes = size > 0 ? (std::size_t) data[0] % 8 : 0;

            for (std::size_t i = 1; i <= numSizes && i < size; ++i)
                pieceSizes.push_back (1 + data[i]);

            const auto start = juce::jmin (size, 1 + numSizes);
            bytes = streamStart = data + start;
            remaining = size - start;
        }

        /** The frame header that starts at this offset of the stream, when it was all there. */
        std::optional<juce::uint32> announcedSizeAt (std::size_t offset) const
        {
            if (offset + (std::size_t) ZepIPC::FramedConnection::headerSize > consumed + remaining)
                return {};

            const auto* header = streamStart + offset;

            if (juce::ByteOrder::littleEndianInt (header) != ZepIPC::FramedConnection::defaultMagic)
                return 0xffffffffu; // a wrong magic number is refused like an oversized frame

            return juce::ByteOrder::littleEndianInt (header + 4);
        }

        int read (void* dest, int numBytes)
        {
            if (remaining == 0 || numBytes <= 0)
                return 0;

            auto piece = (std::size_t) numBytes;

            if (!pieceSizes.empty())
                piece = juce::jmin (piece, (std::size_t) pieceSizes[nextPiece++ % pieceSizes.size()]);

            piece = juce::jmin (piece, remaining);
            std::memcpy (dest, bytes, piece);
            bytes += piece;
            remaining -= piece;
            consumed += piece;
            return (int) piece;
        }

        std::size_t consumed = 0;
        std::size_t remaining = 0;

    private:
        const std::uint8_t* bytes = nullptr;
        const std::uint8_t* streamStart = nullptr;
        std::vector<int> pieceSizes;
        std::size_t nextPiece = 0;
    };

    bool isSimpleValue (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isBool() || value.isDouble() || value.isString();
    }

    // The bytes juce::ValueTreeSynchroniser sends for one property change on the root.
    class ChangeEncoder : public juce::ValueTreeSynchroniser
    {
    public:
        explicit ChangeEncoder (const juce::ValueTree& tree)
            : juce::ValueTreeSynchroniser (tree) {}

        void stateChanged (const void* encoded, size_t numBytes) override { last = juce::MemoryBlock (encoded, numBytes); }

        juce::MemoryBlock last;
    };

    // A change the reader took must read the same when JUCE's own encoder writes it.
    juce::String checkReencoded (const juce::Identifier& key, const juce::var& value)
    {
        juce::ValueTree scratch (ConnectionProperties::ID);
        ChangeEncoder encoder (scratch);
        scratch.setProperty (key, value, nullptr);

        const auto again = Quorvane::PeerTreeChange::read (encoder.last.getData(), encoder.last.getSize());

        if (!again.has_value() || again->keyName != key.toString() || bytesOf (again->value) != bytesOf (value))
            return "a change to " + key.toString() + " (" + value.toString().substring (0, 40) + ") did not read back from JUCE's own encoding";

        return {};
    }

    class HubSideTree
    {
    public:
        HubSideTree()
            : initialNumProperties (callbacks.state.getNumProperties())
        {
            for (int i = 0; i < initialNumProperties; ++i)
            {
                const auto key = callbacks.state.getPropertyName (i);

                if (ConnectionProperties::isWrittenOnlyByHub (key))
                    hubOnly.set (key, callbacks.state[key]);
            }
        }

        juce::String receive (const juce::MemoryBlock& message)
        {
            const auto* bytes = static_cast<const juce::uint8*> (message.getData());
            const auto size = message.getSize();

            if (size < 4)
                return {};

            const auto kind = juce::ByteOrder::littleEndianInt (bytes);

            if (kind == QuorvaneClient::TreeSyncHeader)
                return applyChange (bytes + 4, size - 4);

            if (kind == QuorvaneClient::MidiBufferHeader)
                QuorvaneClient::readMidiBuffer (bytes + 4, size - 4);
            else if (kind == QuorvaneClient::MidiRecordMarker)
                QuorvaneClient::readMidiBuffer (bytes, size);

            return {};
        }

        juce::String checkTree() const
        {
            const auto& state = callbacks.state;

            if (state.getNumChildren() != 0)
                return "a peer added a child to the connection tree";

            if (state.getNumProperties() > juce::jmax (initialNumProperties, Quorvane::PeerTreeChange::maxPropertiesPerTree))
                return "a peer grew the connection tree to " + juce::String (state.getNumProperties()) + " keys";

            for (int i = 0; i < hubOnly.size(); ++i)
                if (bytesOf (state[hubOnly.getName (i)]) != bytesOf (hubOnly.getValueAt (i)))
                    return "a peer changed " + hubOnly.getName (i).toString() + ", which only the hub writes";

            for (int i = 0; i < state.getNumProperties(); ++i)
                if (!isSimpleValue (state[state.getPropertyName (i)]))
                    return "a peer stored a value that is not a plain number, flag or text";

            return {};
        }

    private:
        juce::String applyChange (const juce::uint8* change, size_t numBytes)
        {
            const auto key = QuorvaneClient::applyPeerTreeChange (callbacks.state, change, numBytes, false);

            if (!key.has_value())
                return {};

            // The callbacks attached to the tree have read the value with their typed reads.
            return checkReencoded (*key, callbacks.state[*key]);
        }

        ConnectionCallbacks callbacks{ true };
        const int initialNumProperties;
        juce::NamedValueSet hubOnly;
    };
} // namespace

juce::String checkIpcStream (const std::uint8_t* data, std::size_t size)
{
    PiecewiseStream stream (data, size);
    HubSideTree tree;
    const auto read = [&stream] (void* dest, int numBytes)
    { return stream.read (dest, numBytes); };
    juce::MemoryBlock message;

    for (int frames = 0; frames < 10000; ++frames)
    {
        const auto before = stream.consumed;

        if (!ZepIPC::FramedConnection::readFrame (read, ZepIPC::FramedConnection::defaultMagic, message))
        {
            // A refused header is decided alone: nothing of the body behind it is read.
            const auto announced = stream.announcedSizeAt (before);
            const auto refused = announced.has_value() && *announced > (juce::uint32) ZepIPC::FramedConnection::maxMessageSize;

            if (refused && stream.consumed - before > (std::size_t) ZepIPC::FramedConnection::headerSize)
                return "the body of a refused frame was read";

            break;
        }

        if (message.getSize() > (std::size_t) ZepIPC::FramedConnection::maxMessageSize)
            return "a frame over the size limit was delivered";

        if (auto problem = tree.receive (message); problem.isNotEmpty())
            return problem;
    }

    return tree.checkTree();
}

} // namespace quorvanefuzz
