#pragma once

// Ends the whole test program when a stress test has not finished in time. A deadlocked
// thread can neither be joined nor cancelled, so the only way to report the hang is to leave
// the process with a failure status and a line saying which test hung.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace routingtest
{

class StressWatchdog
{
public:
    StressWatchdog (std::string whatToName, std::chrono::seconds limit)
        : what (std::move (whatToName)),
          thread ([this, limit]
                  { watch (limit); })
    {
    }

    ~StressWatchdog()
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            finished = true;
        }

        wake.notify_one();
        thread.join();
    }

private:
    void watch (std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> g (lock);

        if (wake.wait_for (g, limit, [this]
                           { return finished; }))
            return;

        std::fflush (stdout); // what the test reported so far
        std::fprintf (stderr, "\nStressWatchdog: \"%s\" did not finish within %d s: threads are stuck (deadlock)\n",
                      what.c_str(), (int) limit.count());
        std::fflush (stderr);
        std::_Exit (3);
    }

    const std::string what;
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    std::thread thread;
};

} // namespace routingtest
