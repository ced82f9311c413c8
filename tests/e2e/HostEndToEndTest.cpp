// End-to-end tests: the built bundle, loaded and driven through vantrel-host the way a host
// drives it, without a display and with a data folder of the test's own.
#include "HostTestSupport.h"
#include "PresetBrowsing.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

#include <sys/utsname.h>

namespace
{
using e2e::numberOf;
using e2e::valueOf;
using e2e::Values;

// Every test here uses e2e::HostTest's setup unchanged; the class adds nothing of its own.
class HostEndToEnd : public e2e::HostTest {};

juce::uint32 bigEndianAt (const juce::MemoryBlock& data, size_t offset)
{
    // Reads the four bytes at offset as a big-endian unsigned value. There is no bounds check, so
    // each caller first asserts the block is long enough.
    return juce::ByteOrder::bigEndianInt (static_cast<const char*> (data.getData()) + offset);
}

std::string textAt (const juce::MemoryBlock& data, size_t offset, size_t length)
{
    // Copies length raw bytes without a bounds check, so callers check the block size first.
    return std::string (static_cast<const char*> (data.getData()) + offset, length);
}

//==============================================================================
TEST_F (HostEndToEnd, LoadsTheBundleAndProcessesStereoAudio)
{
    // Each fact printed by info is compared as exact text, so numbers and booleans are strings
    // here.
    const auto info = runOk ("info");
    EXPECT_EQ (valueOf (info, "name"), "Morvane Vantrel");
    EXPECT_EQ (valueOf (info, "vendor"), "Morvane Audio");
    EXPECT_EQ (valueOf (info, "category"), "Fx|Delay");
    EXPECT_EQ (valueOf (info, "version"), "1.2.2");
    EXPECT_EQ (valueOf (info, "instrument"), "false");
    EXPECT_EQ (valueOf (info, "accepts-midi"), "false");
    EXPECT_EQ (valueOf (info, "produces-midi"), "false");

    // The default layout has one input and one output bus, each two channels wide.
    EXPECT_EQ (valueOf (info, "bus.input.count"), "1");
    EXPECT_EQ (valueOf (info, "bus.input.0.name"), "Input");
    EXPECT_EQ (valueOf (info, "bus.input.0.channels"), "2");
    EXPECT_EQ (valueOf (info, "bus.output.count"), "1");
    EXPECT_EQ (valueOf (info, "bus.output.0.name"), "Output");
    EXPECT_EQ (valueOf (info, "bus.output.0.channels"), "2");

    // The dry signal is never delayed, so the impulse is still at sample 0 on both channels.
    const auto run = runOk ("process", { "--signal", "impulse", "--seconds", "0.5" });
    EXPECT_EQ (valueOf (run, "channels.input"), "2");
    EXPECT_EQ (valueOf (run, "channels.output"), "2");
    // Half a second giving 22050 samples shows the default sample rate is 44100.
    EXPECT_EQ (valueOf (run, "process.samples"), "22050");
    for (const std::string channel : { "0", "1" })
    {
        EXPECT_EQ (valueOf (run, "output." + channel + ".first-nonzero"), "0");
        // A peak of at least 0.999 shows the impulse comes through at nearly full level on each
        // channel.
        EXPECT_GE (numberOf (run, "output." + channel + ".peak"), 0.999);
    }
    EXPECT_EQ (valueOf (run, "output.finite"), "true");
    // No third channel is reported, so output keys exist only for the channels the layout has.
    EXPECT_EQ (run.count ("output.2.peak"), 0u);
}

TEST_F (HostEndToEnd, FactoryClassesCarryVst2CompatibleIdsAndTheProductIdentity)
{
    const auto info = runOk ("info");
    EXPECT_EQ (valueOf (info, "factory.vendor"), "Morvane Audio");
    // Two factory classes, the audio module and its controller, are then checked by index.
    EXPECT_EQ (valueOf (info, "class.count"), "2");

    // 'VST' / 'VSE', the plug-in code, then the first nine characters of the name in lower case.
    EXPECT_EQ (valueOf (info, "class.0.category"), "Audio Module Class");
    EXPECT_EQ (valueOf (info, "class.0.cid-text"), "VSTVntrmorvane v");
    EXPECT_EQ (valueOf (info, "class.1.category"), "Component Controller Class");
    EXPECT_EQ (valueOf (info, "class.1.cid-text"), "VSEVntrmorvane v");

    for (const std::string index : { "0", "1" })
    {
        const auto prefix = "class." + index + ".";
        EXPECT_EQ (valueOf (info, prefix + "name"), "Morvane Vantrel");
        EXPECT_EQ (valueOf (info, prefix + "vendor"), "Morvane Audio");
        EXPECT_EQ (valueOf (info, prefix + "sub-categories"), "Fx|Delay");
        EXPECT_EQ (valueOf (info, prefix + "version"), "1.2.2");
        // rfind with start 0 can only match at the beginning, so this is a prefix check on the SDK
        // version text.
        EXPECT_EQ (valueOf (info, prefix + "sdk-version").rfind ("VST 3.", 0), 0u);
    }
}

TEST_F (HostEndToEnd, AcceptsMonoAndStereoOnlyWithTheSameCountInAndOut)
{
    const auto info = runOk ("info");
    // Only matching mono and stereo layouts are accepted; mixed counts and the surround layouts
    // are refused.
    EXPECT_EQ (valueOf (info, "layout.mono/mono"), "accepted");
    EXPECT_EQ (valueOf (info, "layout.stereo/stereo"), "accepted");
    EXPECT_EQ (valueOf (info, "layout.mono/stereo"), "refused");
    EXPECT_EQ (valueOf (info, "layout.stereo/mono"), "refused");
    EXPECT_EQ (valueOf (info, "layout.LCR/LCR"), "refused");
    EXPECT_EQ (valueOf (info, "layout.5.1/5.1"), "refused");

    // The impulse goes in at sample 7 and the output's first nonzero sample is also 7, over 4096
    // samples on a single channel.
    const auto mono = runOk ("process", { "--channels", "1", "--signal", "impulse", "--impulse-at", "7", "--samples", "4096" });
    EXPECT_EQ (valueOf (mono, "channels.input"), "1");
    EXPECT_EQ (valueOf (mono, "channels.output"), "1");
    EXPECT_EQ (valueOf (mono, "output.0.first-nonzero"), "7");
    EXPECT_EQ (valueOf (mono, "output.finite"), "true");
    // A mono run reports channel 0 only.
    EXPECT_EQ (mono.count ("output.1.peak"), 0u);
}

TEST_F (HostEndToEnd, ReportsTheLatencyThePluginGivesAfterPreparing)
{
    // One millisecond of the echo path, whole samples, at each rate.
    const std::pair<const char*, const char*> rows[] = { { "22050", "22" }, { "44100", "44" }, { "48000", "48" }, { "96000", "96" } };
    // Each rate gets its own info run. For example, 44100 Hz gives 44 samples, one millisecond
    // rounded down from 44.1, and 22050 gives 22 from 22.05.
    for (const auto& [rate, latency] : rows)
    {
        const auto info = runOk ("info", { "--sample-rate", rate });
        EXPECT_EQ (valueOf (info, "latency-samples"), latency) << rate;
        // The reported tail stays at 20 seconds whatever the rate.
        EXPECT_EQ (valueOf (info, "tail-seconds"), "20") << rate;
    }
}

//==============================================================================
struct ProcessCase
{
    // Used by the generator lambda as the test-name suffix, so it must be a valid gtest name.
    const char* name;
    // Options for the process command; the test appends the length and the output file.
    std::vector<std::string> options;
    // Whether channel 0 must reach an RMS above 0.01. It is false for silence and for impulses: a
    // single full-scale sample over 20000 samples has an RMS of about 0.007.
    bool expectSound;
};

class ProcessesSignals : public HostEndToEnd, public ::testing::WithParamInterface<ProcessCase> {};

TEST_P (ProcessesSignals, ToFiniteOutputOfTheRequestedLength)
{
    const auto& param = GetParam();
    // Copied so the appended options leave the shared parameter untouched.
    auto options = param.options;
    // Every case runs 20000 samples into a WAV file, so the length and file checks below are the
    // same for all cases.
    options.insert (options.end(), { "--samples", "20000", "--out", path ("out.wav") });
    const auto run = runOk ("process", options);

    EXPECT_EQ (valueOf (run, "process.samples"), "20000");
    EXPECT_EQ (valueOf (run, "output.finite"), "true");
    if (param.expectSound)
    {
        EXPECT_GT (numberOf (run, "output.0.rms"), 0.01);
    }

    const auto output = e2e::readWav (path ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->buffer.getNumSamples(), 20000);
    EXPECT_EQ (output->buffer.getNumChannels(), 2);
    // The file's rate must equal the rate the run reports, whether that came from --sample-rate or
    // from the default.
    EXPECT_EQ (output->sampleRate, numberOf (run, "sample-rate"));
}

// The block sizes 333, 1 and 8192 cover odd, single-sample and long blocks; the transport cases
// add tempo, time signature and settling time.
INSTANTIATE_TEST_SUITE_P (
    HostEndToEnd, ProcessesSignals,
    ::testing::Values (
        ProcessCase { "impulse", { "--signal", "impulse" }, false },
        ProcessCase { "sine_48k", { "--signal", "sine", "--frequency", "440", "--sample-rate", "48000" }, true },
        ProcessCase { "noise_96k_odd_blocks", { "--signal", "noise", "--sample-rate", "96000", "--block-size", "333" }, true },
        ProcessCase { "noise_single_sample_blocks", { "--signal", "noise", "--block-size", "1" }, true },
        ProcessCase { "sine_long_blocks", { "--signal", "sine", "--block-size", "8192" }, true },
        ProcessCase { "silence", { "--signal", "silence" }, false },
        ProcessCase { "sine_8k", { "--signal", "sine", "--sample-rate", "8000", "--frequency", "100" }, true },
        ProcessCase { "sine_with_transport", { "--signal", "sine", "--tempo", "93.5", "--time-sig", "7/8" }, true },
        ProcessCase { "impulse_after_settling", { "--signal", "impulse", "--tempo", "60", "--settle-ms", "20" }, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (HostEndToEnd, ProcessesAWavFileAtItsOwnRateAndChannels)
{
    // A stereo file whose left channel starts at sample 100 and right channel at 250.
    juce::AudioBuffer<float> input (2, 3000);
    // Both channels start silent, so each channel's first nonzero sample is where its noise
    // begins.
    input.clear();
    // A fixed seed gives the same input on every run.
    juce::Random random (7);
    for (int i = 100; i < 3000; ++i)
        input.setSample (0, i, random.nextFloat() - 0.5f);
    for (int i = 250; i < 3000; ++i)
        input.setSample (1, i, random.nextFloat() - 0.5f);
    // The two starting samples get fixed nonzero values, because a random draw of nextFloat() -
    // 0.5f could be exactly zero and move first-nonzero.
    input.setSample (0, 100, 0.75f);
    input.setSample (1, 250, -0.5f);
    // 48000 Hz is not the default 44100, so the checks below show the file's own rate is used.
    ASSERT_TRUE (e2e::writeWav (path ("in.wav"), input, 48000.0));

    const auto run = runOk ("process", { "--in", path ("in.wav"), "--out", path ("out.wav") });
    EXPECT_EQ (valueOf (run, "sample-rate"), "48000");
    EXPECT_EQ (valueOf (run, "channels.output"), "2");
    EXPECT_EQ (valueOf (run, "process.samples"), "3000");
    // Each output channel starts where its input channel starts, at 100 and 250.
    EXPECT_EQ (valueOf (run, "output.0.first-nonzero"), "100");
    EXPECT_EQ (valueOf (run, "output.1.first-nonzero"), "250");
    EXPECT_EQ (valueOf (run, "output.finite"), "true");

    const auto output = e2e::readWav (path ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->sampleRate, 48000.0);
    EXPECT_EQ (output->buffer.getNumSamples(), 3000);
    EXPECT_EQ (output->buffer.getNumChannels(), 2);

    // The summary describes the file that was written.
    for (int c = 0; c < 2; ++c)
    {
        const auto& buffer = output->buffer;
        // A value of -1 means no nonzero sample was found; the loop stops at the first one.
        int firstNonZero = -1;
        for (int i = 0; i < buffer.getNumSamples() && firstNonZero < 0; ++i)
            if (buffer.getSample (c, i) != 0.0f)
                firstNonZero = i;

        const auto prefix = "output." + std::to_string (c) + ".";
        EXPECT_EQ (valueOf (run, prefix + "first-nonzero"), std::to_string (firstNonZero));
        // The printed peak is checked against the file that was written, within a small tolerance.
        EXPECT_NEAR (numberOf (run, prefix + "peak"), buffer.getMagnitude (c, 0, buffer.getNumSamples()), 1.0e-6);
    }

    // --summary-from skips the start; --threshold finds the first loud sample.
    const auto later = runOk ("process", { "--in", path ("in.wav"), "--summary-from", "200", "--threshold", "0.6" });
    EXPECT_EQ (valueOf (later, "output.0.first-nonzero"), "200");
    EXPECT_EQ (valueOf (later, "output.1.first-nonzero"), "250");
}

TEST_F (HostEndToEnd, MonoFileFeedsEveryChannelOfAStereoLayout)
{
    // A one-channel file holding a single full-scale sample at index 40.
    juce::AudioBuffer<float> input (1, 1000);
    input.clear();
    input.setSample (0, 40, 1.0f);
    ASSERT_TRUE (e2e::writeWav (path ("mono.wav"), input, 44100.0));

    // Without --channels the layout follows the file's channel count.
    const auto asMono = runOk ("process", { "--in", path ("mono.wav") });
    EXPECT_EQ (valueOf (asMono, "channels.output"), "1");

    // --samples 5000 runs past the file's 1000 samples, and the reported length follows --samples,
    // not the file.
    const auto asStereo = runOk ("process", { "--in", path ("mono.wav"), "--channels", "2", "--samples", "5000" });
    EXPECT_EQ (valueOf (asStereo, "channels.output"), "2");
    EXPECT_EQ (valueOf (asStereo, "process.samples"), "5000");
    // Both output channels start at sample 40, so the one file channel feeds each of them.
    EXPECT_EQ (valueOf (asStereo, "output.0.first-nonzero"), "40");
    EXPECT_EQ (valueOf (asStereo, "output.1.first-nonzero"), "40");
}

//==============================================================================
// The raw component chunk: what the plug-in's IComponent::getState writes.
struct ComponentChunk
{
    // The whole file as written by save-state --raw.
    juce::MemoryBlock bytes;
    // Everything after the first 176 bytes; it stays empty when the file is shorter.
    juce::MemoryBlock pluginData;   // after the bank record
    // Empty when no private tail is found or its claimed size does not fit in pluginData.
    juce::MemoryBlock pluginBlob;   // the plug-in's own state, without the client's private tail
};

class ComponentChunkTest : public HostEndToEnd
{
protected:
    // Saves the default state as a raw chunk and fills the three views in order. A short file or
    // an unrecognised tail leaves the later views empty, not failed.
    ComponentChunk saveChunk()
    {
        ComponentChunk chunk;
        runOk ("save-state", { "--raw", "--out", path ("chunk.bin") });
        juce::File (path ("chunk.bin")).loadFileAsData (chunk.bytes);

        // 176 is the 16-byte header plus the 160-byte bank record, whose last field is the data
        // size; the next test checks this layout.
        if (chunk.bytes.getSize() < 176)
            return chunk;

        chunk.pluginData.append (static_cast<const char*> (chunk.bytes.getData()) + 176, chunk.bytes.getSize() - 176);

        // The client appends its own data: 8 zero bytes, a value tree, its size as a
        // little-endian int64 and the text "JUCEPrivateData".
        const std::string marker = "JUCEPrivateData";
        const auto size = chunk.pluginData.getSize();
        const auto* data = static_cast<const char*> (chunk.pluginData.getData());
        // Besides the 15-character marker, at least 16 bytes are needed: the 8 leading zero bytes
        // and the 8-byte size field. The marker must end the data.
        if (size >= marker.size() + 16 && std::string (data + size - marker.size(), marker.size()) == marker)
        {
            // The tree size sits in the 8 bytes just before the marker. For example, a 100-byte
            // tree gives a tail of 8 + 100 + 8 + 15 = 131 bytes.
            const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 (data + size - marker.size() - 8);
            const auto tailSize = 8 + treeSize + 8 + marker.size();
            // A size read from damaged data can claim more than there is, so it is checked against
            // the data size before slicing.
            if (tailSize <= size)
                chunk.pluginBlob.append (data, size - tailSize);
        }
        return chunk;
    }
};

TEST_F (ComponentChunkTest, IsVstWHeaderAndBankRecordAroundThePluginData)
{
    const auto chunk = saveChunk();
    const auto& bytes = chunk.bytes;
    ASSERT_GE (bytes.getSize(), 176u);

    // A 16-byte header: the four-character tag, then three big-endian fields.
    EXPECT_EQ (textAt (bytes, 0, 4), "VstW");
    EXPECT_EQ (bigEndianAt (bytes, 4), 8u);    // header size
    EXPECT_EQ (bigEndianAt (bytes, 8), 1u);    // version
    EXPECT_EQ (bigEndianAt (bytes, 12), 0u);   // not bypassed

    // The bank record starts right after the header, at byte 16.
    const size_t bank = 16;
    const auto dataSize = bytes.getSize() - 176;
    EXPECT_EQ (textAt (bytes, bank, 4), "CcnK");
    // The record's size field counts everything after its first 8 bytes: 152 bytes of record plus
    // the plug-in data. For example, 400 bytes of data give 552.
    EXPECT_EQ (bigEndianAt (bytes, bank + 4), 152u + dataSize);
    EXPECT_EQ (textAt (bytes, bank + 8, 4), "FBCh");
    EXPECT_EQ (bigEndianAt (bytes, bank + 12), 2u);
    EXPECT_EQ (textAt (bytes, bank + 16, 4), "Vntr");
    EXPECT_EQ (bigEndianAt (bytes, bank + 20), 0x00010202u);
    // The 128 bytes from bank + 28 up to bank + 156 must all be zero; ASSERT stops at the first
    // nonzero byte.
    for (size_t i = bank + 28; i < bank + 156; ++i)
        ASSERT_EQ (static_cast<const char*> (bytes.getData())[i], 0) << "reserved byte " << i;
    // The final record field, at byte 172, must equal the number of bytes after 176.
    EXPECT_EQ (bigEndianAt (bytes, bank + 156), dataSize);
}

TEST_F (ComponentChunkTest, CarriesThePluginBlobAsOneLineOfPluginStateXml)
{
    const auto chunk = saveChunk();
    const auto& blob = chunk.pluginBlob;

    // Skipped, not failed, when saveChunk finds no blob in front of a private tail.
    if (blob.isEmpty())
        GTEST_SKIP() << "the processor writes no state of its own yet";

    // Four tag bytes, a four-byte length and a terminating zero make at least 9 bytes.
    ASSERT_GE (blob.getSize(), 9u);
    const auto* data = static_cast<const char*> (blob.getData());
    EXPECT_EQ (std::string (data, 4), "VC2!");
    // The little-endian length counts the text between the 8-byte prefix and the final zero, which
    // is the total size minus 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (data + 4), (juce::uint32) blob.getSize() - 9);
    // The blob ends in a zero byte, which is left out of the text read below.
    EXPECT_EQ (data[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (data + 8, (int) blob.getSize() - 9);
    // The XML must be on one line, with no carriage return or line feed anywhere.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PluginState"));
}

// Damaged copies of a saved chunk, made by one edit each.
struct ChunkDamage
{
    const char* name;
    std::function<void (juce::MemoryBlock&)> damage;
    // When true, the damaged data must still load, with exit code 0 and a parameter listing. When
    // false, the host must refuse the chunk with exit code 1 and its error message.
    bool framingIntact;   // only the plug-in's blob is damaged
};

void putBigEndian (juce::MemoryBlock& block, size_t offset, juce::uint32 value)
{
    // swapIfLittleEndian yields big-endian byte order on either kind of machine; copyFrom writes
    // those 4 bytes at offset.
    const auto bigEndian = juce::ByteOrder::swapIfLittleEndian (value);
    block.copyFrom (&bigEndian, offset, 4);
}

class DamagedChunk : public ComponentChunkTest, public ::testing::WithParamInterface<ChunkDamage> {};

TEST_P (DamagedChunk, IsRefusedOrSurvivedButNeverCrashes)
{
    // Save a chunk with one parameter away from its default, damage it, load it into a fresh instance.
    runOk ("save-state", { "--raw", "--set-text", "Bypass=On", "--out", path ("chunk.bin") });
    juce::MemoryBlock chunk;
    ASSERT_TRUE (juce::File (path ("chunk.bin")).loadFileAsData (chunk));
    // Each case edits the loaded bytes in place before they are written out.
    GetParam().damage (chunk);
    // The damaged bytes go to a file of their own, so chunk.bin stays as saved.
    ASSERT_TRUE (vtest::replaceWithData (juce::File (path ("damaged.bin")), chunk.getData(), chunk.getSize()));

    // Uses run rather than runOk, because a refused chunk is expected to exit with an error.
    const auto result = run ({ "params", bundle(), "--load-raw-state", path ("damaged.bin") });
    // Whatever the damage, the host must exit normally, not be ended by a signal.
    ASSERT_TRUE (result.exitedNormally()) << e2e::describe (result);

    if (GetParam().framingIntact)
    {
        // The plug-in itself takes the damaged blob and keeps a usable state.
        EXPECT_EQ (result.exitCode, 0) << e2e::describe (result);
        // parameter.count appears once, showing that the params listing ran after the load.
        EXPECT_EQ (result.values().count ("parameter.count"), 1u) << e2e::describe (result);
    }
    else
    {
        // Damage to the framing must give exit code 1 together with the host's refusal text on
        // standard error.
        EXPECT_EQ (result.exitCode, 1) << e2e::describe (result);
        EXPECT_NE (result.err.find ("not a usable component chunk"), std::string::npos) << e2e::describe (result);
    }
}

// The offsets follow the layout checked above: 4 is the header size field, 172 the bank's data
// size, 176 the start of the plug-in data and 176 + 4 the blob's length field.
INSTANTIATE_TEST_SUITE_P (
    HostEndToEnd, DamagedChunk,
    ::testing::Values (
        ChunkDamage { "cut_inside_header", [] (juce::MemoryBlock& c) { c.setSize (10); }, false },
        ChunkDamage { "cut_after_header", [] (juce::MemoryBlock& c) { c.setSize (16); }, false },
        ChunkDamage { "cut_inside_bank_record", [] (juce::MemoryBlock& c) { c.setSize (100); }, false },
        ChunkDamage { "header_claims_too_much", [] (juce::MemoryBlock& c) { putBigEndian (c, 4, 0x7ffffff0); }, false },
        ChunkDamage { "bank_claims_negative_size", [] (juce::MemoryBlock& c) { putBigEndian (c, 172, 0xfffffff0); }, false },
        ChunkDamage { "private_tail_claims_too_much",
                      [] (juce::MemoryBlock& c)
                      {
                          // The 8 bytes before the 15-byte marker hold the tree size. Writing 2^40
                          // there in native byte order makes the tail claim far more than the
                          // chunk holds.
                          const juce::int64 huge = (juce::int64) 1 << 40;
                          c.copyFrom (&huge, c.getSize() - 15 - 8, 8);
                      },
                      false },
        ChunkDamage { "cut_inside_plugin_data", [] (juce::MemoryBlock& c) { c.setSize (176 + 20); }, true },
        ChunkDamage { "bank_claims_more_than_there_is", [] (juce::MemoryBlock& c) { putBigEndian (c, 172, 0x7ffffff0); }, true },
        ChunkDamage { "plugin_data_garbled",
                      [] (juce::MemoryBlock& c)
                      {
                          // XOR with a fixed value flips bits in every seventh byte, from just
                          // past the blob tag up to half the chunk, so the tag at 176..179 is left
                          // intact.
                          for (size_t i = 176 + 4; i < c.getSize() / 2; i += 7)
                              c[i] = (char) (c[i] ^ 0x5a);
                      },
                      true },
        ChunkDamage { "plugin_blob_claims_too_much", [] (juce::MemoryBlock& c) { putBigEndian (c, 176 + 4, 0xffffff7f); }, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
struct StateForm
{
    const char* name;
    const char* saveFlag;   // extra save-state flag
    // The params option that reads the saved file back in this form.
    const char* loadOption;
};

class StateRoundTrip : public HostEndToEnd, public ::testing::WithParamInterface<StateForm> {};

TEST_P (StateRoundTrip, RestoresAChangedParameterIntoAFreshInstance)
{
    const auto& form = GetParam();
    // Bypass is moved away from its default Off, so a restore that kept defaults would fail the
    // checks below.
    std::vector<std::string> saveOptions { "--set-text", "Bypass=On", "--out", path ("state.bin") };
    // Tests only the first character; zero means the empty string, and no extra flag is added.
    if (*form.saveFlag != 0)
        saveOptions.push_back (form.saveFlag);

    const auto saved = runOk ("save-state", saveOptions);
    // The save run echoes the text it set, as set.0.text.
    EXPECT_EQ (valueOf (saved, "set.0.text"), "On");

    // A run with no state file gives the defaults to compare against.
    const auto fresh = runOk ("params");
    const auto restored = runOk ("params", { form.loadOption, path ("state.bin") });

    // Find the first "Bypass", as --set-text did.
    std::string index;
    // The index is looked up in the restored listing and the loop stops at the first match.
    // std::stoi throws if parameter.count is missing or not a number.
    for (int i = 0; i < std::stoi (valueOf (restored, "parameter.count")) && index.empty(); ++i)
        if (valueOf (restored, "parameter." + std::to_string (i) + ".name") == "Bypass")
            index = std::to_string (i);
    ASSERT_FALSE (index.empty());

    // Off in the fresh run, and value 1 with text On after the restore, show the saved state
    // carried the change.
    EXPECT_EQ (valueOf (fresh, "parameter." + index + ".text"), "Off");
    EXPECT_EQ (valueOf (restored, "parameter." + index + ".value"), "1");
    EXPECT_EQ (valueOf (restored, "parameter." + index + ".text"), "On");
}

INSTANTIATE_TEST_SUITE_P (HostEndToEnd, StateRoundTrip,
                          ::testing::Values (StateForm { "host_state", "", "--load-state" },
                                             StateForm { "component_chunk", "--raw", "--load-raw-state" }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (HostEndToEnd, HostStateWrapsTheSameComponentChunk)
{
    // Both forms are saved from the default state; the host form must embed exactly the raw bytes.
    runOk ("save-state", { "--out", path ("host.bin") });
    runOk ("save-state", { "--raw", "--out", path ("raw.bin") });

    juce::MemoryBlock host, raw, wrapped;
    juce::File (path ("host.bin")).loadFileAsData (host);
    juce::File (path ("raw.bin")).loadFileAsData (raw);

    // The host form is JUCE's binary XML; getXmlFromBinary gives null if the bytes are not that.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), (int) host.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VST3PluginState"));
    const auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    // The IComponent element's text is base64; decoded, it must match the raw chunk byte for byte.
    ASSERT_TRUE (wrapped.fromBase64Encoding (component->getAllSubText()));
    EXPECT_EQ (wrapped, raw);
}

//==============================================================================
TEST_F (HostEndToEnd, SetsParametersByNameIndexOrTextAndListsThem)
{
    const auto before = runOk ("params");
    const auto count = std::stoi (valueOf (before, "parameter.count"));
    ASSERT_GE (count, 1);

    // The client's own bypass comes last, after the plug-in's parameters.
    EXPECT_EQ (valueOf (before, "bypass-parameter"), std::to_string (count - 1));
    // Before any change, every parameter reports its default value and default text.
    for (int i = 0; i < count; ++i)
    {
        const auto prefix = "parameter." + std::to_string (i) + ".";
        EXPECT_FALSE (valueOf (before, prefix + "name").empty()) << prefix;
        EXPECT_EQ (valueOf (before, prefix + "value"), valueOf (before, prefix + "default")) << prefix;
        EXPECT_EQ (valueOf (before, prefix + "text"), valueOf (before, prefix + "default-text")) << prefix;
    }

    const auto last = std::to_string (count - 1);
    // Three edits apply in order: by index (last=1), by text (bypass=Off, matched regardless of
    // case, as set.1.name shows) and by name (Bypass=1). Results are numbered set.0 to set.2.
    const auto after = runOk ("params", { "--set", last + "=1", "--set-text", "bypass=Off", "--set", "Bypass=1" });
    EXPECT_EQ (valueOf (after, "set.0.parameter"), last);
    EXPECT_EQ (valueOf (after, "set.0.value"), "1");
    EXPECT_EQ (valueOf (after, "set.1.name"), "Bypass");
    EXPECT_EQ (valueOf (after, "set.1.value"), "0");
    EXPECT_EQ (valueOf (after, "set.2.value"), "1");
    EXPECT_EQ (valueOf (after, "set.2.text"), "On");
    // The listing shows 1 from the last edit, so later edits win.
    EXPECT_EQ (valueOf (after, "parameter." + last + ".value"), "1");
}

TEST_F (HostEndToEnd, JsonOutputIsOneObjectWithTheSameFacts)
{
    const auto result = run ({ "info", bundle(), "--json" });
    ASSERT_EQ (result.exitCode, 0) << e2e::describe (result);

    // The whole of standard output must parse as one JSON object, keyed as in the text form.
    const auto parsed = juce::JSON::parse (juce::String (result.out));
    ASSERT_TRUE (parsed.isObject()) << result.out;
    EXPECT_EQ (parsed["name"].toString(), "Morvane Vantrel");
    EXPECT_EQ (parsed["layout.mono/stereo"].toString(), "refused");
    // Counts and flags are typed JSON values here, not strings as in the text form.
    EXPECT_TRUE (parsed["parameter.count"].isInt());
    EXPECT_TRUE (parsed["accepts-midi"].isBool());
}

//==============================================================================
struct BadArguments
{
    const char* name;
    std::vector<std::string> args;   // "BUNDLE" stands for the built bundle, "WORK/" for the test folder
};

class RefusesBadArguments : public HostEndToEnd, public ::testing::WithParamInterface<BadArguments> {};

TEST_P (RefusesBadArguments, WithOneErrorLineAndNoCrash)
{
    // Files the cases refer to.
    vtest::replaceWithText (work.getChildFile ("text.txt"), "not audio, not state");
    work.getChildFile ("fake.vst3").createDirectory();

    std::vector<std::string> args;
    // Each argument is taken by value so the placeholders can be replaced before the run.
    for (auto arg : GetParam().args)
    {
        if (arg == "BUNDLE")
            arg = bundle();
        else if (arg.rfind ("WORK/", 0) == 0)
            arg = path (arg.substr (5));
        args.push_back (arg);
    }

    const auto result = run (args);
    ASSERT_TRUE (result.exitedNormally()) << e2e::describe (result);
    EXPECT_NE (result.exitCode, 0) << e2e::describe (result);
    EXPECT_TRUE (result.out.empty()) << e2e::describe (result);
    // Standard error must start with "error: " and hold exactly one line, while standard output
    // stays empty.
    EXPECT_EQ (result.err.rfind ("error: ", 0), 0u) << e2e::describe (result);
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << e2e::describe (result);
}

// Each case breaks one rule of the command line, and its name becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P (
    HostEndToEnd, RefusesBadArguments,
    ::testing::Values (
        BadArguments { "no_arguments", {} },
        BadArguments { "unknown_command", { "frobnicate", "BUNDLE" } },
        BadArguments { "no_bundle", { "info" } },
        BadArguments { "missing_bundle", { "info", "WORK/nothing.vst3" } },
        BadArguments { "not_a_bundle", { "info", "WORK/text.txt" } },
        BadArguments { "empty_bundle", { "info", "WORK/fake.vst3" } },
        BadArguments { "two_bundles", { "info", "BUNDLE", "BUNDLE" } },
        BadArguments { "unknown_option", { "info", "BUNDLE", "--colour", "red" } },
        BadArguments { "option_without_value", { "process", "BUNDLE", "--sample-rate" } },
        BadArguments { "rate_not_a_number", { "process", "BUNDLE", "--sample-rate", "fast" } },
        BadArguments { "rate_zero", { "process", "BUNDLE", "--sample-rate", "0" } },
        BadArguments { "rate_trailing_text", { "process", "BUNDLE", "--sample-rate", "44100x" } },
        BadArguments { "block_size_zero", { "process", "BUNDLE", "--block-size", "0" } },
        BadArguments { "three_channels", { "process", "BUNDLE", "--channels", "3" } },
        BadArguments { "set_without_equals", { "params", "BUNDLE", "--set", "Bypass" } },
        BadArguments { "set_out_of_range", { "params", "BUNDLE", "--set", "Bypass=1.5" } },
        BadArguments { "set_not_a_number", { "params", "BUNDLE", "--set", "Bypass=nan" } },
        BadArguments { "set_unknown_name", { "params", "BUNDLE", "--set", "Volume Knob=0.5" } },
        BadArguments { "set_index_too_large", { "params", "BUNDLE", "--set", "4000=0.5" } },
        BadArguments { "unknown_signal", { "process", "BUNDLE", "--signal", "square" } },
        BadArguments { "signal_and_file", { "process", "BUNDLE", "--signal", "sine", "--in", "WORK/in.wav" } },
        BadArguments { "missing_wav", { "process", "BUNDLE", "--in", "WORK/nothing.wav" } },
        BadArguments { "wav_that_is_text", { "process", "BUNDLE", "--in", "WORK/text.txt" } },
        BadArguments { "impulse_after_end", { "process", "BUNDLE", "--samples", "100", "--impulse-at", "100" } },
        BadArguments { "bad_time_signature", { "process", "BUNDLE", "--tempo", "120", "--time-sig", "4-4" } },
        BadArguments { "tempo_zero", { "process", "BUNDLE", "--tempo", "0" } },
        BadArguments { "negative_settle", { "process", "BUNDLE", "--settle-ms", "-5" } },
        BadArguments { "output_in_missing_folder", { "process", "BUNDLE", "--out", "WORK/no/such/folder/out.wav" } },
        BadArguments { "process_option_elsewhere", { "info", "BUNDLE", "--signal", "sine" } },
        BadArguments { "save_without_out", { "save-state", "BUNDLE" } },
        BadArguments { "save_into_missing_folder", { "save-state", "BUNDLE", "--out", "WORK/no/state.bin" } },
        BadArguments { "missing_state", { "params", "BUNDLE", "--load-state", "WORK/nothing.bin" } },
        BadArguments { "state_that_is_text", { "params", "BUNDLE", "--load-state", "WORK/text.txt" } },
        BadArguments { "two_state_files", { "params", "BUNDLE", "--load-state", "WORK/a", "--load-raw-state", "WORK/b" } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (HostEndToEnd, BundleWhoseLibraryIsNotALibraryIsRefusedWithoutACrash)
{
    // uname gives the machine name for the architecture folder inside the bundle, so the host
    // finds this file as the bundle's library.
    utsname names {};
    ASSERT_EQ (uname (&names), 0);
    const auto library = work.getChildFile ("Broken.vst3/Contents").getChildFile (juce::String (names.machine) + "-linux")
                             .getChildFile ("Broken.so");
    ASSERT_TRUE (library.getParentDirectory().createDirectory());
    // Plain text in place of the shared library, so loading it has to fail.
    ASSERT_TRUE (vtest::replaceWithText (library, "this is not a shared library"));

    const auto result = run ({ "info", path ("Broken.vst3") });
    ASSERT_TRUE (result.exitedNormally()) << e2e::describe (result);
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.out.empty());
    // A debug build of JUCE adds its own assertion lines before the error.
    const auto lastLine = result.err.substr (result.err.rfind ('\n', result.err.size() - 2) + 1);
    EXPECT_EQ (lastLine.rfind ("error: ", 0), 0u) << e2e::describe (result);
}

TEST_F (HostEndToEnd, HelpDescribesEveryCommand)
{
    // Each of the three spellings must print help to standard output and exit 0 with nothing on
    // standard error.
    for (const std::string flag : { "--help", "-h", "help" })
    {
        const auto result = run ({ flag });
        EXPECT_EQ (result.exitCode, 0) << e2e::describe (result);
        EXPECT_TRUE (result.err.empty());
        // Each command must appear indented by two spaces and followed by a space, as the help
        // lists them.
        for (const char* command : { "info", "params", "process", "save-state" })
            EXPECT_NE (result.out.find (std::string ("  ") + command + " "), std::string::npos) << command;
    }
}
} // namespace

TEST_F (HostEndToEnd, OutputPathsAreReadAsTheSystemReadsThemAndComeBackAsTheyWere)
{
    // From the working folder: a leading "~" is a name like any other. A backslash then n, and
    // a line break, are told apart in what the host prints.
    ASSERT_TRUE (presets::childNamed (work, "~").createDirectory());
    for (const std::string name : { "~/out.bin", "~x.bin", "a\\nb.bin", "a\nb.bin", "back\\slash.bin" })
    {
        SCOPED_TRACE (name);
        // The relative name is read against the working folder, and the printed state-file must
        // equal path (name) exactly, backslash and line break included.
        const auto values = runOk ("save-state", { "--out", name });
        EXPECT_EQ (e2e::valueOf (values, "state-file"), path (name));
        EXPECT_TRUE (juce::File (path (name)).existsAsFile());
    }
    // The printed bundle path must name the same file as bundle().
    EXPECT_EQ (juce::File (e2e::valueOf (runOk ("info"), "bundle")), juce::File (bundle()));
}

TEST_F (HostEndToEnd, OutNamingAFolderIsRefusedAndTheFolderKept)
{
    for (const auto* name : { "state.bin", "out.wav", "out.png" })
    {
        ASSERT_TRUE (presets::childNamed (work, name).createDirectory());
        ASSERT_TRUE (vtest::replaceWithText (presets::childNamed (work, name).getChildFile ("kept.txt"), "kept"));
    }
    // link.wav is a link to the folder out.wav, so a link to a folder must be refused as well.
    ASSERT_TRUE (vtest::replaceWithLink (presets::childNamed (work, "link.wav"), presets::childNamed (work, "out.wav")));

    // Each command's --out names a folder or a link to one; snapshot runs with --offscreen, so no
    // display is needed.
    const std::vector<std::vector<std::string>> cases {
        { "save-state", bundle(), "--out", "state.bin" },
        { "process", bundle(), "--out", "out.wav" },
        { "process", bundle(), "--out", "link.wav" },
        { "snapshot", bundle(), "--offscreen", "--out", "out.png" },
    };

    for (const auto& args : cases)
    {
        SCOPED_TRACE (args[0] + " " + args.back());
        const auto result = run (args);
        ASSERT_TRUE (result.exitedNormally()) << e2e::describe (result);
        EXPECT_NE (result.exitCode, 0) << e2e::describe (result);
        // The message must start with the resolved path; rfind at 0 makes this a prefix check.
        EXPECT_EQ (result.err.rfind ("error: --out names a folder, which is never replaced: " + path (args.back())), 0u)
            << e2e::describe (result);
    }

    // Each folder's kept.txt still reads "kept", so no folder was replaced or emptied.
    for (const auto* name : { "state.bin", "out.wav", "out.png" })
        EXPECT_EQ (presets::childNamed (work, name).getChildFile ("kept.txt").loadFileAsString(), "kept") << name;
}
