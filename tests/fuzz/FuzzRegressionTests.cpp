// Replays every seed input and every input a fuzzer has ever broken a property with, so that
// what fuzzing found stays fixed in the ordinary test run.

#include "FuzzChecks.h"

#include <gtest/gtest.h>

namespace
{
juce::Array<juce::File> inputsOf (const juce::String& targetName)
{
    const juce::File root (QUORVANE_FUZZ_SOURCE_DIR);
    juce::Array<juce::File> inputs;

    for (const auto* folder : { "corpus", "regressions" })
        inputs.addArray (root.getChildFile (folder).getChildFile (targetName).findChildFiles (juce::File::findFiles, false));

    inputs.sort();
    return inputs;
}

} // namespace

namespace quorvanefuzz
{
void PrintTo (const Target& target, std::ostream* out)
{
    *out << target.name;
}
} // namespace quorvanefuzz

namespace
{
class FuzzRegression : public ::testing::TestWithParam<quorvanefuzz::Target>
{
};

TEST_P (FuzzRegression, EveryKeptInputHoldsTheTargetsProperties)
{
    const auto target = GetParam();
    const auto inputs = inputsOf (target.name);
    ASSERT_FALSE (inputs.isEmpty()) << "no seed inputs for " << target.name;

    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes)) << input.getFullPathName();

        const auto problem = target.check (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        EXPECT_TRUE (problem.isEmpty()) << input.getFileName() << ": " << problem;
    }
}

std::string targetName (const ::testing::TestParamInfo<quorvanefuzz::Target>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzRegression, ::testing::ValuesIn (quorvanefuzz::getTargets()), targetName);
} // namespace
