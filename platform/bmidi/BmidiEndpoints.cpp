/*
 * Gives other code the view another program would have of the registry: lists of sources and
 * destinations, reading a source through a SourceConnection, and writing a packet into a
 * destination. A SourceConnection holds a shared_ptr to its VirtualSource, so the source object
 * outlives removal of its port, and its reader stays registered until the connection is destroyed.
 */
#include "BmidiEndpoints.h"
#include "VirtualPortRegistry.h"

namespace Bmidi
{

using detail::VirtualPortRegistry;

juce::Array<EndpointInfo> getVirtualSources()
{
    return VirtualPortRegistry::getInstance().getEndpoints (true);
}

juce::Array<EndpointInfo> getVirtualDestinations()
{
    return VirtualPortRegistry::getInstance().getEndpoints (false);
}

SourceConnection::SourceConnection (std::shared_ptr<detail::VirtualSource> s, SourceReader reader)
    : source (std::move (s))
{
    jassert (source != nullptr);
    readerId = source->addReader (std::move (reader));
}

SourceConnection::~SourceConnection()
{
    // removeReader takes the source's readers lock, which emit holds while calling readers, so
    // this returns only after any reader call in progress has ended.
    source->removeReader (readerId);
}

juce::String SourceConnection::getName() const
{
    return source->name;
}

juce::String SourceConnection::getIdentifier() const
{
    return source->identifier;
}

bool SourceConnection::isSourceAlive() const
{
    return source->alive.load();
}

std::unique_ptr<SourceConnection> connectToSource (const juce::String& identifierOrName, SourceReader reader)
{
    if (reader == nullptr)
        return {};

    auto source = VirtualPortRegistry::getInstance().findSource (identifierOrName);

    if (source == nullptr)
        return {};

    return std::make_unique<SourceConnection> (std::move (source), std::move (reader));
}

bool sendToDestination (const juce::String& identifierOrName, const void* data, int numBytes)
{
    return VirtualPortRegistry::getInstance().writeToDestination (identifierOrName, data, numBytes);
}

} // namespace Bmidi
