#pragma once

// The virtual-MIDI-port kit as the hub calls it: ports registered under an application id,
// each with a virtual source and/or a virtual destination. On this platform the kit is our own
// in-process stand-in; product code includes only this header and BmidiEndpoints.h.
//
// Threads: the port calls (count, info, lookup, add, remove, connect, disconnect) may run on any
// thread and are serialised by the kit. BMIDI_Send may run on any thread at any time, takes no
// lock of the kit's registry and is a harmless no-op on a disconnected or removed port. The
// receive callback runs on the kit's own receive thread, once per packet written into the
// port's destination.

#include <juce_core/juce_core.h>

/** An open port: opaque. A handle stays valid memory for the life of the process, so a send
    through a handle whose port is gone does nothing rather than crash. */
struct BMIDI_HANDLE_TYPE;

/** Called on the kit's receive thread for each packet written into a connected destination. */
using BmidiReceiveCallback = void (*) (BMIDI_HANDLE_TYPE* handle, const unsigned char* data, int length, void* userData);

/** Connect modes: bit 0 opens sending on the port's source, bit 1 installs the receive callback
    on its destination. A side the port does not have is skipped. */
enum BmidiMode
{
    bmidiModeSend = 1,
    bmidiModeReceive = 2,
    bmidiModeSendAndReceive = 3
};

/** Results: 0 is success, anything else is a failure. */
enum BmidiResult
{
    bmidiOk = 0,
    bmidiErrorInvalidArgument = -1,
    bmidiErrorNoSuchPort = -2,
    bmidiErrorPortExists = -3,
    bmidiErrorNotConnected = -4,
    bmidiErrorFailed = -5
};

/** What BMIDI_GetPortInfo fills in. */
struct BmidiPortInfo
{
    int sides = 0; // 1 when the port has a source, plus 2 when it has a destination
    juce::String sourceName;
    juce::String destinationName;
};

/** The number of ports registered under the application id. */
int BMIDI_GetPortCount (const juce::String& applicationId);

/** Fills info for the port at index; bmidiOk on success. */
int BMIDI_GetPortInfo (const juce::String& applicationId, int index, BmidiPortInfo& info);

/** The index of the port whose source name (or destination name, when it has no source) equals
    name; negative when there is none. */
int BMIDI_GetPortIndexByName (const juce::String& applicationId, const juce::String& name);

/** Adds a port with a source when sourceName is not empty and a destination when
    destinationName is not empty; writes its index into newIndex (may be null). Fails when both
    names are empty or a port of that name exists already. */
int BMIDI_AddPort (const juce::String& applicationId,
                   const juce::String& sourceName,
                   const juce::String& destinationName,
                   int* newIndex);

/** Removes the port at index with its endpoints; the indices of later ports shift down by one.
    Returns once no send or receive callback is still using the port. */
int BMIDI_RemovePort (const juce::String& applicationId, int index);

/** Opens the port at index (see BmidiMode) and writes its handle. Connecting a connected port
    gives the same handle, with callback and user data replaced. */
int BMIDI_Connect (const juce::String& applicationId,
                   int index,
                   int mode,
                   BmidiReceiveCallback callback,
                   void* userData,
                   BMIDI_HANDLE_TYPE** handle);

/** Closes the sides given by mode; bmidiOk when something was open. Returns once no send or
    receive callback is still using the handle (unless called from inside one). */
int BMIDI_Disconnect (BMIDI_HANDLE_TYPE* handle, int mode);

/** Emits the bytes as one packet on the port's source. Lock-free towards the registry;
    a no-op returning bmidiErrorNotConnected on a null, closed or removed handle. */
int BMIDI_Send (BMIDI_HANDLE_TYPE* handle, const unsigned char* data, int length);
