/*
 * Implements the BMIDI_ functions by handing each one unchanged to the process-wide
 * VirtualPortRegistry, which holds the ports and does all locking, counting and logging. Each
 * result is the registry's own count, index or BmidiResult code.
 */
#include "Bmidi.h"
#include "VirtualPortRegistry.h"

using Bmidi::detail::VirtualPortRegistry;

int BMIDI_GetPortCount (const juce::String& applicationId)
{
    return VirtualPortRegistry::getInstance().getPortCount (applicationId);
}

int BMIDI_GetPortInfo (const juce::String& applicationId, int index, BmidiPortInfo& info)
{
    return VirtualPortRegistry::getInstance().getPortInfo (applicationId, index, info);
}

int BMIDI_GetPortIndexByName (const juce::String& applicationId, const juce::String& name)
{
    return VirtualPortRegistry::getInstance().getPortIndexByName (applicationId, name);
}

int BMIDI_AddPort (const juce::String& applicationId,
                   const juce::String& sourceName,
                   const juce::String& destinationName,
                   int* newIndex)
{
    return VirtualPortRegistry::getInstance().addPort (applicationId, sourceName, destinationName, newIndex);
}

int BMIDI_RemovePort (const juce::String& applicationId, int index)
{
    return VirtualPortRegistry::getInstance().removePort (applicationId, index);
}

int BMIDI_Connect (const juce::String& applicationId,
                   int index,
                   int mode,
                   BmidiReceiveCallback callback,
                   void* userData,
                   BMIDI_HANDLE_TYPE** handle)
{
    // The handle written here belongs to the registry and is never freed by it, so callers may
    // keep it for BMIDI_Send after disconnecting.
    return VirtualPortRegistry::getInstance().connect (applicationId, index, mode, callback, userData, handle);
}

int BMIDI_Disconnect (BMIDI_HANDLE_TYPE* handle, int mode)
{
    return VirtualPortRegistry::getInstance().disconnect (handle, mode);
}

int BMIDI_Send (BMIDI_HANDLE_TYPE* handle, const unsigned char* data, int length)
{
    // Takes no registry lock; the registry checks only the handle's atomic flags and counters.
    return VirtualPortRegistry::getInstance().send (handle, data, length);
}
