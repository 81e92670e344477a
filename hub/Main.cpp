// Entry point of Quorvane Hub: JUCE creates the application object, runs the message loop and
// deletes the object when the loop ends. Quit signals are set up before JUCE starts any thread,
// so that every thread inherits their blocking and only the watcher receives them.

#include "FramedConnection.h"
#include "QuitSignalWatcher.h"
#include "QuorvaneServerApp.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return QuorvaneServerApp::create();
}

int main (int argc, char* argv[])
{
    // A client that vanishes mid-write must not end the hub.
    ZepIPC::FramedConnection::ignoreBrokenPipeSignal();
    const QuitSignalWatcher quitSignalWatcher;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
