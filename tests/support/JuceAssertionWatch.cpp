/*
 * Swaps std::cerr's stream buffer for one that forwards each character to the old buffer and
 * checks every finished line for JUCE's assertion text. A match is counted and, depending on the
 * Reaction given at construction, also becomes a test failure or ends the program with status 134.
 * The mutex serialises writers and getCount; the destructor puts the old buffer back.
 */
#include "JuceAssertionWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace quorvanetest
{

// Passes every character on and looks at each finished line.
class JuceAssertionWatch::Buffer : public std::streambuf
{
public:
    Buffer (std::streambuf* target, Reaction reactionToUse)
        : destination (target), reaction (reactionToUse)
    {
    }

    int getCount() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return count;
    }

protected:
    int_type overflow (int_type character) override
    {
        // An end-of-file is not a character, so nothing is forwarded or recorded.
        if (traits_type::eq_int_type (character, traits_type::eof()))
            return traits_type::not_eof (character);

        const auto c = traits_type::to_char_type (character);
        const std::lock_guard<std::mutex> lock (mutex);

        // Forwarding comes first so the assertion line is written before a failure or exit.
        const auto result = destination->sputc (c);

        if (c == '\n')
            checkLine();
        else
            line.push_back (c);

        return result;
    }

    int sync() override
    {
        return destination->pubsync();
    }

private:
    void checkLine()
    {
        if (line.find ("JUCE Assertion failure") != std::string::npos)
            react();

        line.clear();
    }

    void react()
    {
        ++count;

        if (reaction == Reaction::failTheTest)
            ADD_FAILURE() << line;

        if (reaction == Reaction::endTheProgram)
        {
            // _Exit flushes nothing, so the forwarded line is pushed out first.
            destination->pubsync();
            std::fflush (stderr);
            std::_Exit (134);
        }
    }

    std::streambuf* destination;
    const Reaction reaction;
    std::string line;
    int count = 0;
    mutable std::mutex mutex;
};

JuceAssertionWatch::JuceAssertionWatch (Reaction reaction)
    : buffer (std::make_unique<Buffer> (std::cerr.rdbuf(), reaction))
{
    previous = std::cerr.rdbuf (buffer.get());
}

JuceAssertionWatch::~JuceAssertionWatch()
{
    std::cerr.rdbuf (previous);
}

int JuceAssertionWatch::getCount() const
{
    return buffer->getCount();
}

} // namespace quorvanetest
