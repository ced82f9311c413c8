// The delay through the built bundle, as a host sees it: its answers and parameters, echo times
// at several rates and tempi, the mix laws, both bypasses, block sizes and state recall.
#include "HostTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using e2e::numberOf;
using e2e::valueOf;
using e2e::Values;

// Adds two helpers to e2e::HostTest for the audio tests. One writes a fixed noise input file. The
// other runs the host's process command on a file and reads back the output it wrote.
class DelayEndToEnd : public e2e::HostTest
{
protected:
    // Processes a WAV file and returns the output the host wrote.
    juce::AudioBuffer<float> processFile (const std::string& input, std::vector<std::string> options, const std::string& output)
    {
        // The caller's options come first and the input and output flags go last; the vector is
        // taken by value, so the caller's copy is left as it was.
        options.insert (options.end(), { "--in", input, "--out", path (output) });
        runOk ("process", options);
        auto audio = e2e::readWav (path (output));
        // If the output can't be read, the failure is recorded with the file's name and an empty
        // buffer is returned, so the test carries on and its later checks fail instead of reading
        // a missing value.
        EXPECT_TRUE (audio.has_value()) << output;
        return audio ? audio->buffer : juce::AudioBuffer<float>();
    }

    // A noise file with a few clicks, so that echoes, reverb and ducking all have work.
    std::string noiseFile (int channels, int samples, double sampleRate = 44100.0)
    {
        // With the fixed seed, every call with the same channels and length writes the same
        // samples, so inputs built in separate processes or tests compare exactly.
        juce::Random random (99);
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, (i % 5000 == 0 ? 0.9f : 0.0f) + 0.3f * (random.nextFloat() - 0.5f));
        // The name depends only on the channel count, so a second call with the same count in one
        // test overwrites the first file.
        const auto file = path ("noise-" + std::to_string (channels) + ".wav");
        EXPECT_TRUE (e2e::writeWav (file, b, sampleRate));
        return file;
    }
};

long firstEcho (const Values& run, int channel)
{
    // The host reports the index as a number in text; it is rounded to a whole sample so it can be
    // compared with integer expectations.
    return std::lround (numberOf (run, "output." + std::to_string (channel) + ".first-nonzero"));
}
} // namespace

//==============================================================================
TEST_F (DelayEndToEnd, AnswersTheHostAndListsItsParameters)
{
    const auto info = runOk ("info");
    EXPECT_EQ (valueOf (info, "name"), "Morvane Vantrel");
    EXPECT_EQ (valueOf (info, "tail-seconds"), "20");
    EXPECT_EQ (valueOf (info, "accepts-midi"), "false");
    EXPECT_EQ (valueOf (info, "produces-midi"), "false");
    EXPECT_EQ (valueOf (info, "layout.mono/mono"), "accepted");
    EXPECT_EQ (valueOf (info, "layout.stereo/stereo"), "accepted");
    EXPECT_EQ (valueOf (info, "layout.mono/stereo"), "refused");
    EXPECT_EQ (valueOf (info, "layout.stereo/mono"), "refused");
    EXPECT_EQ (valueOf (info, "layout.5.1/5.1"), "refused");

    struct Row
    {
        const char* name;
        double normalisedDefault;
        const char* text;
    };
    // Rows are in parameter index order and row i is checked against parameter.i, so reordering
    // either the plug-in's parameters or this table fails the test.
    const Row rows[] = {
        { "Rate", 0.6666667, "1/4" },          { "Feedback", 0.625, "62.5%" },      { "Left Feedback", 0.625, "62.5%" },
        { "Right Feedback", 0.625, "62.5%" }, { "Level", 0.7777778, "-3.00 dB" },   { "Damping", 0.6736578, "11500.00 hz" },
        { "Detune", 0.0, "0.0%" },            { "Reverb", 0.0, "0.0%" },            { "Low cut", 0.0, "20.00 hz" },
        { "High cut", 1.0, "21000.00 hz" },   { "Left Rate", 0.6666667, "1/4" },    { "Distortion", 0.0, "0.0%" },
        { "Right Rate", 0.6666667, "1/4" },   { "Release", 0.1342984, "10 ms" },    { "Threshold", 0.421875, "-24.00 dB" },
        { "Wet", 0.0, "Off" },                { "Bypass", 0.0, "Off" },
    };

    // The 17 of the delay, then the client's own bypass switch.
    ASSERT_EQ (valueOf (info, "parameter.count"), "18");
    // Only the delay's own 17 are checked against the table; index 17, the client's switch, has
    // its own keys below.
    for (int i = 0; i < 17; ++i)
    {
        const auto prefix = "parameter." + std::to_string (i) + ".";
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (valueOf (info, prefix + "name"), rows[i].name);
        // The tolerance matches the seven decimals the table's defaults are written with.
        EXPECT_NEAR (numberOf (info, prefix + "default"), rows[i].normalisedDefault, 1e-6);
        EXPECT_EQ (valueOf (info, prefix + "default-text"), rows[i].text);
        EXPECT_EQ (valueOf (info, prefix + "text"), rows[i].text);
        EXPECT_EQ (valueOf (info, prefix + "automatable"), "true");
    }
    EXPECT_EQ (valueOf (info, "parameter.17.name"), "Bypass");
    EXPECT_EQ (valueOf (info, "parameter.17.steps"), "2");
    EXPECT_EQ (valueOf (info, "bypass-parameter"), "17");

    // The instance set up its data folder in the test's own place.
    EXPECT_TRUE (work.getChildFile ("data-home/Morvane Audio/Vantrel/Settings.txt").existsAsFile());
    EXPECT_TRUE (work.getChildFile ("data-home/Morvane Audio/Vantrel/Presets").isDirectory());
}

TEST_F (DelayEndToEnd, ImpulseReturnsAfterTheQuarterNotePlusTheLatency)
{
    for (const int rate : { 44100, 48000, 96000 })
    {
        SCOPED_TRACE (rate);
        // At 120 beats per minute a quarter note is half a second: 22050 samples at 44100 Hz. The
        // latency is rate / 1000, truncated, so 44, and the echo is expected at 22094.
        const int quarter = rate / 2;
        const int latency = rate / 1000;
        // With feedback at zero there is a single echo. The render runs 4000 samples past the
        // quarter so that echo falls inside it.
        const auto run = runOk ("process", { "--sample-rate", std::to_string (rate), "--tempo", "120", "--set", "Feedback=0",
                                             "--summary-from", "1", "--samples", std::to_string (quarter + 4000) });
        EXPECT_EQ (valueOf (run, "latency-samples"), std::to_string (latency));
        EXPECT_EQ (firstEcho (run, 0), quarter + latency);
        EXPECT_EQ (firstEcho (run, 1), quarter + latency);
        EXPECT_EQ (valueOf (run, "output.finite"), "true");
    }
}

TEST_F (DelayEndToEnd, ReportsTheLookAheadAsItsLatency)
{
    // Each latency is the rate divided by 1000 and truncated, for example 22050 gives 22 and 88200
    // gives 88.
    const std::pair<const char*, const char*> table[] = { { "22050", "22" }, { "44100", "44" }, { "48000", "48" },
                                                          { "88200", "88" }, { "96000", "96" } };
    for (const auto& [rate, latency] : table)
        EXPECT_EQ (valueOf (runOk ("info", { "--sample-rate", rate }), "latency-samples"), latency) << rate;
}

TEST_F (DelayEndToEnd, RateMovesBothSidesAndASideRateOnlyItsOwn)
{
    // 11025 is an eighth note at 120 beats per minute and 44100 Hz, and the expected index adds
    // the 44-sample latency.
    const auto both = runOk ("process", { "--set", "Feedback=0", "--set-text", "Rate=1/8", "--summary-from", "1", "--samples", "30000" });
    EXPECT_EQ (firstEcho (both, 0), 11025 + 44);
    EXPECT_EQ (firstEcho (both, 1), 11025 + 44);

    // Only channel 0 follows Left Rate. Channel 1 keeps the default quarter, 22050 samples, plus
    // the latency.
    const auto left = runOk ("process", { "--set", "Feedback=0", "--set-text", "Left Rate=1/8", "--summary-from", "1", "--samples", "30000" });
    EXPECT_EQ (firstEcho (left, 0), 11025 + 44);
    EXPECT_EQ (firstEcho (left, 1), 22050 + 44);
}

TEST_F (DelayEndToEnd, SixtyBeatsPerMinuteDoublesTheEchoTime)
{
    // The tempo reaches the delay lengths through a 250 ms message-thread timer, which the host
    // cannot watch: the settling block's tempo is given longer each run until the echo has moved,
    // up to a deadline of seconds, so a busy machine only costs more runs.
    // The settling block's faint saturation residue echoes too, so look for the impulse's echo
    // by its level.
    const auto echoOf = [] (const Values& run, const std::string& channel)
    {
        return std::lround (numberOf (run, "output." + channel + ".first-above"));
    };
    const auto moved = [&echoOf] (const Values& run)
    {
        // At 60 beats per minute a quarter note lasts a full second. The echo has moved only once
        // both channels are at least 44100 + 44 samples in.
        for (const std::string channel : { "0", "1" })
            if (echoOf (run, channel) < 44100 + 44)
                return false;
        return true;
    };

    Values run;
    // The settle times run 600, 1200, 2400, 4800, 9600 and then 10000 ms. The totals reach 28600
    // after the sixth run, so there are at most six runs.
    for (int settle = 600, waited = 0; waited < 20000; waited += settle, settle = std::min (2 * settle, 10000))
    {
        run = runOk ("process", { "--tempo", "60", "--settle-ms", std::to_string (settle), "--set", "Feedback=0",
                                  "--summary-from", "1", "--samples", "50000", "--threshold", "0.001" });
        if (moved (run))
            break;
    }

    // If no run moved, the last run is checked anyway, so the failure shows where its echo landed.
    for (const std::string channel : { "0", "1" })
    {
        const auto echo = echoOf (run, channel);
        EXPECT_GE (echo, 44100 + 44);
        EXPECT_LE (echo, 44100 + 44 + 4);
    }
}

TEST_F (DelayEndToEnd, MixLawsInStereoAndMono)
{
    const auto stereoIn = noiseFile (2, 30000);
    const auto monoIn = noiseFile (1, 30000);
    const std::vector<std::string> sides { "--set-text", "Right Rate=1/8", "--set", "Reverb=0.5" };

    // Each render gets its own options first, then the shared Right Rate 1/8 and Reverb 0.5.
    auto with = [&sides] (std::vector<std::string> more)
    {
        more.insert (more.end(), sides.begin(), sides.end());
        return more;
    };

    const auto input = e2e::readWav (stereoIn)->buffer;
    const auto mixed = processFile (stereoIn, with ({}), "mixed.wav");
    const auto wet = processFile (stereoIn, with ({ "--set", "Wet=1" }), "wet.wav");

    // Stereo: each channel is its input plus its own wet channel; "Wet" keeps the wet alone.
    ASSERT_EQ (mixed.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (wet.getNumSamples(), input.getNumSamples());
    // The equality is exact. Any gain or rounding step between the input, the wet signal and their
    // sum would fail it.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (mixed.getSample (c, i), input.getSample (c, i) + wet.getSample (c, i)) << c << " " << i;

    // Mono: one output channel takes both wet channels of the same input.
    const auto monoInput = e2e::readWav (monoIn)->buffer;
    const auto dualMono = processFile (monoIn, with ({ "--channels", "2", "--set", "Wet=1" }), "dual-mono-wet.wav");
    const auto monoWet = processFile (monoIn, with ({ "--channels", "1", "--set", "Wet=1" }), "mono-wet.wav");
    const auto monoMixed = processFile (monoIn, with ({ "--channels", "1" }), "mono-mixed.wav");
    ASSERT_EQ (monoWet.getNumChannels(), 1);
    ASSERT_EQ (dualMono.getNumChannels(), 2);
    // The mono output must equal the two wet channels of a dual-mono render added together, and
    // the mixed mono output must equal that plus the input, with no averaging.
    for (int i = 0; i < monoInput.getNumSamples(); ++i)
    {
        const float wetSum = dualMono.getSample (1, i) + dualMono.getSample (0, i);
        ASSERT_EQ (monoWet.getSample (0, i), wetSum) << i;
        ASSERT_EQ (monoMixed.getSample (0, i), wetSum + monoInput.getSample (0, i)) << i;
    }
}

TEST_F (DelayEndToEnd, BothBypassesPassTheInputUnchanged)
{
    const auto in = noiseFile (2, 30000);
    const auto input = e2e::readWav (in)->buffer;

    // The delay's own "Bypass" (index 16) and the client's switch (index 17).
    EXPECT_TRUE (vtest::identical (processFile (in, { "--set", "16=1" }, "own-bypass.wav"), input));
    EXPECT_TRUE (vtest::identical (processFile (in, { "--set", "17=1" }, "host-bypass.wav"), input));
    // This confirms the default settings really change the noise, so the two bypass checks above
    // mean something.
    EXPECT_FALSE (vtest::identical (processFile (in, {}, "not-bypassed.wav"), input));
}

TEST_F (DelayEndToEnd, BlockSizeDoesNotChangeTheOutput)
{
    const auto in = noiseFile (2, 30000);
    const std::vector<std::string> settings { "--set-text", "Left Rate=1/16", "--set", "Reverb=0.4", "--set", "Detune=0.6",
                                              "--set", "Distortion=0.5", "--set", "Threshold=0.2" };

    // Each block size renders the same settings to its own file. One-sample and 8192-sample blocks
    // must match the 256-sample reference bit for bit.
    auto at = [&] (int blockSize)
    {
        auto options = settings;
        options.insert (options.end(), { "--block-size", std::to_string (blockSize) });
        return processFile (in, options, "blocks-" + std::to_string (blockSize) + ".wav");
    };

    const auto reference = at (256);
    EXPECT_TRUE (vtest::identical (at (1), reference));
    EXPECT_TRUE (vtest::identical (at (8192), reference));
}

TEST_F (DelayEndToEnd, StateRestoredIntoAFreshInstanceSoundsTheSame)
{
    const std::vector<std::string> settings { "--set-text", "Rate=1/8", "--set-text", "Right Rate=1/4D", "--set", "Left Feedback=0.9",
                                              "--set", "Damping=0.3", "--set", "Reverb=0.7", "--set", "Low cut=0.4",
                                              "--set", "High cut=0.5", "--set", "Distortion=0.25", "--set", "Wet=1" };

    // The plug-in's own chunk, saved and restored into a fresh instance, comes back byte for byte.
    auto saveOptions = settings;
    saveOptions.insert (saveOptions.end(), { "--raw", "--out", path ("first.raw") });
    runOk ("save-state", saveOptions);
    // The second save starts from the first chunk alone, so matching bytes show that loading and
    // saving the chunk loses nothing.
    runOk ("save-state", { "--load-raw-state", path ("first.raw"), "--raw", "--out", path ("second.raw") });

    juce::MemoryBlock first, second;
    ASSERT_TRUE (juce::File (path ("first.raw")).loadFileAsData (first));
    ASSERT_TRUE (juce::File (path ("second.raw")).loadFileAsData (second));
    // The size floor stops an almost empty chunk from passing just by matching itself.
    EXPECT_GT (first.getSize(), 100u);
    EXPECT_EQ (first, second);

    // Through the host's own state form too, and it sounds the same.
    auto hostSave = settings;
    hostSave.insert (hostSave.end(), { "--out", path ("state.bin") });
    runOk ("save-state", hostSave);

    const auto in = noiseFile (2, 40000);
    // One render applies the settings directly and the other only loads the host-form state, so
    // identical output shows the state carries everything that affects the sound.
    EXPECT_TRUE (vtest::identical (processFile (in, settings, "direct.wav"), processFile (in, { "--load-state", path ("state.bin") }, "restored.wav")));
}
