/*
    TestHookSlot: the one place where a test hook's function waits to be called. A test puts a
    function in while its scoped hook lives; product code calls whatever is there, which is
    nothing outside tests. The function is copied out under the slot's mutex and called without
    it, so that a function that holds its caller (a slow disk stood in for) never holds the
    hook's removal. Any thread.
*/

#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <typename Function>
class TestHookSlot
{
public:
    void set (Function function)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        current = std::make_shared<const Function> (std::move (function));
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        current.reset();
    }

    template <typename... Args>
    void call (Args&&... args) const
    {
        std::shared_ptr<const Function> function;
        {
            const std::lock_guard<std::mutex> guard (mutex);
            function = current;
        }

        if (function != nullptr && *function)
            (*function) (std::forward<Args> (args)...);
    }

private:
    mutable std::mutex mutex;
    std::shared_ptr<const Function> current;
};
