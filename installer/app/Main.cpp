// The entry of Quorvane Installer: JUCE's standard application entry creates the one
// AppInstaller, runs the message loop and returns the application's exit code.

#include "installer/app/AppInstaller.h"

START_JUCE_APPLICATION (Zepsonic::AppInstaller)
