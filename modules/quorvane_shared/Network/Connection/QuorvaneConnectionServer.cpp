/*
 * Serves the hub's IPC port through the port file for companyName. Each accepted connection
 * becomes a QuorvaneClient whose sender thread is already running when it is handed back.
 */
#include "QuorvaneConnectionServer.h"

namespace Quorvane
{

const juce::String QuorvaneConnectionServer::companyName ("Quorvane");

QuorvaneConnectionServer::QuorvaneConnectionServer (QuorvaneApp& application)
    : ZepIPC::ConnectionServer (quorvaneIpcServerFile (companyName)),
      app (application)
{
}

QuorvaneConnectionServer::~QuorvaneConnectionServer()
{
    stopAccepting();
}

ZepIPC::Client* QuorvaneConnectionServer::createNewClient()
{
    auto* client = new QuorvaneClient (app, {}, false);
    client->startThread();
    return client;
}

} // namespace Quorvane
