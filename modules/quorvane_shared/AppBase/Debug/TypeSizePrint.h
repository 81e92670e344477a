/*
    Quorvane::TypeSizePrint: hands the diagnostic line formatter the sizes of the application's
    tree classes at start-up. The lines reach no file, console or peer. Any thread.
*/

#pragma once

namespace Quorvane
{
class TypeSizePrint
{
public:
    TypeSizePrint();
};
} // namespace Quorvane
