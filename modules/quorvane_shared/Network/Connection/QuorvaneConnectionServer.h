#pragma once

// The hub's IPC server: a ZepIPC::ConnectionServer publishing its port in the "Quorvane" port
// file, whose endpoints are QuorvaneClient objects for the application, each with its sender
// thread running. The hub's client connection manager derives from it and fills
// onConnectionMade and onConnectionLost. Built and destroyed on the message thread.

#include "QuorvaneClient.h"
#include "QuorvaneIpcServerFile.h"
#include "ZepIPCConnectionServer.h"

namespace Quorvane
{

class QuorvaneApp;

class QuorvaneConnectionServer : public ZepIPC::ConnectionServer
{
public:
    static const juce::String companyName;

    explicit QuorvaneConnectionServer (QuorvaneApp& application);

    /** Stops accepting before anything of this object goes (see stopAccepting). */
    ~QuorvaneConnectionServer() override;

    QuorvaneApp& app;

protected:
    /** A QuorvaneClient with callbacks on the message thread, no port file and no
        auto-reconnect, its sender thread started. */
    ZepIPC::Client* createNewClient() override;

private:
    JUCE_DECLARE_NON_COPYABLE (QuorvaneConnectionServer)
};

} // namespace Quorvane
