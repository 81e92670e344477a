/*
 * Connects the simulated inputs to the Bmidi virtual sources. Listing adds the prefix to each
 * source's identifier. Subscribing removes the prefix again, checks that the source still exists,
 * and wraps the kit's connection so that it lives exactly as long as the subscription.
 */
#include "VirtualSourceLink.h"

#include "BmidiEndpoints.h"

namespace Quorvane
{

namespace
{
    // Holds only the connection, so destroying the subscription destroys the connection and ends
    // it.
    class BmidiSubscription final : public VirtualSourceLink::Subscription
    {
    public:
        explicit BmidiSubscription (std::unique_ptr<Bmidi::SourceConnection> c)
            : connection (std::move (c)) {}

    private:
        std::unique_ptr<Bmidi::SourceConnection> connection;
    };
} // namespace

juce::String VirtualSourceLink::getIdentifierPrefix()
{
    return "virtual-source:";
}

juce::Array<juce::MidiDeviceInfo> VirtualSourceLink::listSources()
{
    juce::Array<juce::MidiDeviceInfo> sources;

    for (auto& endpoint : Bmidi::getVirtualSources())
        sources.add ({ endpoint.name, getIdentifierPrefix() + endpoint.identifier });

    return sources;
}

std::unique_ptr<VirtualSourceLink::Subscription> VirtualSourceLink::subscribe (const juce::String& identifier,
                                                                               BytesFunction onBytes)
{
    // An identifier without the prefix, or a missing callback, yields nullptr rather than a
    // subscription.
    if (!identifier.startsWith (getIdentifierPrefix()) || onBytes == nullptr)
        return {};

    const auto endpointId = identifier.substring (getIdentifierPrefix().length());

    // Only an exact identifier may match: the kit would otherwise fall back to a name.
    bool exists = false;

    for (auto& endpoint : Bmidi::getVirtualSources())
        exists = exists || endpoint.identifier == endpointId;

    if (!exists)
        return {};

    auto connection = Bmidi::connectToSource (endpointId, std::move (onBytes));

    // A connection the kit refuses also yields nullptr, so callers see one failure case.
    if (connection == nullptr)
        return {};

    return std::make_unique<BmidiSubscription> (std::move (connection));
}

} // namespace Quorvane
