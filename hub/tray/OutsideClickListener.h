/*
    OutsideClickListener: calls its callback whenever the user presses a mouse button in another
    application, through the system's global mouse-down monitor, which it keeps installed for
    exactly as long as it lives. The popup window owns one while it exists. Message thread only.
*/

#pragma once

#include <functional>
#include <memory>

class OutsideClickListener
{
public:
    explicit OutsideClickListener (std::function<void()> onOutsideClick);
    ~OutsideClickListener();

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    OutsideClickListener (const OutsideClickListener&) = delete;
    OutsideClickListener& operator= (const OutsideClickListener&) = delete;
};
