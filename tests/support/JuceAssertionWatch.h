#pragma once

// Makes every JUCE assertion fail the running test. A Debug build reports an assertion as a
// "JUCE Assertion failure in <file>:<line>" line on standard error and carries on; while a
// watch lives, each such line also becomes a test failure with that text, or is only counted
// by a test that expects it, or ends the program where carrying on past it would only crash
// (in a death test's child). Whatever is written to standard error still reaches it.

#include <iosfwd>
#include <memory>

namespace quorvanetest
{

class JuceAssertionWatch
{
public:
    enum class Reaction
    {
        failTheTest,
        countIt,
        endTheProgram // with exit status 134, as an abort, once the line is out
    };

    explicit JuceAssertionWatch (Reaction reaction = Reaction::failTheTest);
    ~JuceAssertionWatch();

    /** The assertions reported while the watch lives. */
    int getCount() const;

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer;
    std::streambuf* previous = nullptr;

    JuceAssertionWatch (const JuceAssertionWatch&) = delete;
    JuceAssertionWatch& operator= (const JuceAssertionWatch&) = delete;
};

} // namespace quorvanetest
