// Through the built bundle: a render does not depend on how the host splits it into blocks. An
// impulse followed by silence, with the reverb, the detune and the distortion up, lets every tail
// die away into the quietest values, where rounding at block or slice ends would show first.
#include "HostTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class RenderEndToEnd : public e2e::HostTest
{
protected:
    // The host's output for the impulse rendered in blocks of the given size.
    juce::AudioBuffer<float> render (int blockSize)
    {
        const auto file = path ("blocks-" + std::to_string (blockSize) + ".wav");
        runOk ("process", { "--sample-rate", "48000", "--signal", "impulse", "--samples", std::to_string (onePass),
                            "--set", "Reverb=0.8", "--set", "Detune=0.6", "--set", "Distortion=0.5",
                            "--block-size", std::to_string (blockSize), "--out", file });
        auto audio = e2e::readWav (file);
        EXPECT_TRUE (audio.has_value()) << file;
        return audio ? audio->buffer : juce::AudioBuffer<float>();
    }

    // The host's largest block: the whole render in one pass.
    static constexpr int onePass = 65536;
};
} // namespace

TEST_F (RenderEndToEnd, EveryBlockSizeGivesTheBitsOfOnePass)
{
    const auto reference = render (onePass);
    ASSERT_EQ (reference.getNumChannels(), 2);
    ASSERT_EQ (reference.getNumSamples(), onePass);

    for (const int blockSize : { 1, 512, 1000, 4096 })
        EXPECT_TRUE (vtest::identical (render (blockSize), reference)) << "blocks of " << blockSize;
}
