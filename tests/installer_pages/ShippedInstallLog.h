#pragma once

// The first lines the shipped installer logs on a machine without a running hub or an older
// installation. The README's install-page picture shows them, and the window test checks them
// against a real installation, so the picture cannot drift from what the installer writes.

namespace installerpagestest
{

inline constexpr const char* shippedInstallLogStart[] = {
    "Installing Quorvane Hub v1.1.2",
    "Checking for process: Partiscope.exe",
    "Checking for process: Quorvane Hub.exe",
    "... waiting for system to become install-ready...",
    "Installing Quorvane Hub.exe...",
    "   >> Success!",
};

} // namespace installerpagestest
