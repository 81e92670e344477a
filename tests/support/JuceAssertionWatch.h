#pragma once

// Makes every JUCE assertion fail the running test. A Debug build reports an assertion as a
// "JUCE Assertion failure in <file>:<line>" line on standard error and carries on; while a
// watch lives, each such line also becomes a test failure with that text. Whatever is written
// to standard error still reaches it.

#include <iosfwd>
#include <memory>

namespace quorvanetest
{

class JuceAssertionWatch
{
public:
    JuceAssertionWatch();
    ~JuceAssertionWatch();

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer;
    std::streambuf* previous = nullptr;

    JuceAssertionWatch (const JuceAssertionWatch&) = delete;
    JuceAssertionWatch& operator= (const JuceAssertionWatch&) = delete;
};

} // namespace quorvanetest
