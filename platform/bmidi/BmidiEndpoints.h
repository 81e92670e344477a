#pragma once

// The virtual endpoints of the kit as other programs on the machine see them: every port's
// source and destination, by name and by a unique identifier. Used by the simulated MIDI
// inputs (which list the hub's virtual sources among the inputs, as the system does) and by
// tests acting as another program. Any thread.

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

namespace Bmidi
{

struct EndpointInfo
{
    juce::String name;
    juce::String identifier; // unique for the life of the process; a recreated port gets a new one
};

/** The virtual sources that exist now, ports in index order (application ids alphabetically). */
juce::Array<EndpointInfo> getVirtualSources();

/** The virtual destinations that exist now, in the same order. */
juce::Array<EndpointInfo> getVirtualDestinations();

/** Receives each packet emitted on a source, on the thread that sent it. It must not block and
    must not destroy its own SourceConnection. */
using SourceReader = std::function<void (const juce::uint8* data, int numBytes)>;

namespace detail
{
class VirtualSource;
}

/** Reads one virtual source while it lives; the destructor returns once the reader is no
    longer being called. When the port goes away, the reader simply hears nothing more. */
class SourceConnection
{
public:
    SourceConnection (std::shared_ptr<detail::VirtualSource> source, SourceReader reader);
    ~SourceConnection();

    juce::String getName() const;
    juce::String getIdentifier() const;

    /** False once the source's port has been removed. */
    bool isSourceAlive() const;

private:
    std::shared_ptr<detail::VirtualSource> source;
    int readerId = 0;

    JUCE_DECLARE_NON_COPYABLE (SourceConnection)
};

/** Starts reading the source with this identifier or, failing that, the first with this name;
    null when there is none. */
std::unique_ptr<SourceConnection> connectToSource (const juce::String& identifierOrName, SourceReader reader);

/** Writes one packet into the destination with this identifier or, failing that, the first with
    this name, as another program would; the port's receive callback gets it on the kit's receive
    thread. False when there is no such destination or the packet is empty. */
bool sendToDestination (const juce::String& identifierOrName, const void* data, int numBytes);

} // namespace Bmidi
