#pragma once

// A desktop's tray host as far as a status item can tell: an X client of the test's own that
// owns the default screen's "_NET_SYSTEM_TRAY_S<n>" selection on a connection of its own for
// as long as it lives, and announces itself with the MANAGER message when it takes it. It
// takes in no icons. Any thread; one owner.

#include <memory>

namespace quorvanetest
{

class SimulatedTrayHost
{
public:
    /** Takes the selection on the display named by DISPLAY, where there is one. */
    SimulatedTrayHost();
    ~SimulatedTrayHost();

    /** Whether this host owns the selection now. */
    bool ownsSelection() const;

private:
    // Xlib stays in the source: its macros (None, Bool, Status) clash with other headers.
    struct Connection;
    std::unique_ptr<Connection> connection;

    SimulatedTrayHost (const SimulatedTrayHost&) = delete;
    SimulatedTrayHost& operator= (const SimulatedTrayHost&) = delete;
};

} // namespace quorvanetest
