#include "JuceAssertionWatch.h"

#include <gtest/gtest.h>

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
    explicit Buffer (std::streambuf* target)
        : destination (target)
    {
    }

protected:
    int_type overflow (int_type character) override
    {
        if (traits_type::eq_int_type (character, traits_type::eof()))
            return traits_type::not_eof (character);

        const auto c = traits_type::to_char_type (character);
        const std::lock_guard<std::mutex> lock (mutex);

        if (c == '\n')
            checkLine();
        else
            line.push_back (c);

        return destination->sputc (c);
    }

    int sync() override
    {
        return destination->pubsync();
    }

private:
    void checkLine()
    {
        if (line.find ("JUCE Assertion failure") != std::string::npos)
            ADD_FAILURE() << line;

        line.clear();
    }

    std::streambuf* destination;
    std::string line;
    std::mutex mutex;
};

JuceAssertionWatch::JuceAssertionWatch()
    : buffer (std::make_unique<Buffer> (std::cerr.rdbuf()))
{
    previous = std::cerr.rdbuf (buffer.get());
}

JuceAssertionWatch::~JuceAssertionWatch()
{
    std::cerr.rdbuf (previous);
}

} // namespace quorvanetest
