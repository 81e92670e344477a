#include "Debug.h"

#include <gtest/gtest.h>

TEST (Debug, FormatsTheFileNameLineFunctionAndMessage)
{
    EXPECT_EQ (Debug::formatLine (42, "/src/lib/Thing.cpp", "doIt", "hello"), "Thing.cpp:42 doIt: hello");
    EXPECT_EQ (Debug::formatLine (1, nullptr, nullptr, "x"), ":1 : x");
}
