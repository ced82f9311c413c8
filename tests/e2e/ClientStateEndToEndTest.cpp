// The bytes around the plug-in's own state, as JUCE's VST 3 client reads them before the plug-in
// sees anything: the VST 2 framing in front (or a .vstpreset file around it) and the client's
// private tail behind, where it keeps the host's bypass. Each case is handed unchecked to the real
// bundle's IComponent::setState, as a bare host does, and the instance is saved again after it.
// A tail of any other shape than the client writes leaves the bypass as it was and costs its bytes
// only (the hangs here used to take minutes); framing that does not fit the bytes present, a
// plug-in part the plug-in refuses, and a stream larger than anything the product writes are
// refused, reported to the host as refused, and leave the instance as it was, the bypass included.
// A whole .vstpreset file loads what its component's chunk holds, whatever else the host keeps
// in it within the file's cap. A second bundle on the same client, whose plug-in cannot refuse a
// state, shows the client's own checks where the product's refusal would hide them.
#include "BundleInstance.h"
#include "ClientChunk.h"
#include "HostStateBlob.h"
#include "HostTestSupport.h"
#include "PrivateFolder.h"
#include "VST3ClientState.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

namespace
{
using Chunk = e2e::ComponentChunk;
using e2e::valueOf;

using namespace vtest::client;

// The private data exactly as the client writes it: the tree's name, one property "Bypass"
// holding a bool (compressed ints: a byte count, then the bytes), no children.
std::string bypassTree (bool bypassed)
{
    return treeName + "\x01\x01" + std::string ("Bypass\0", 7) + "\x01\x01" + (bypassed ? "\x02" : "\x03") + std::string (1, '\0');
}

std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// A saved state with its preset named otherwise and the host's bypass on in its tail, so that
// what loads shows in both.
Chunk renamedAndBypassed (const std::string& saved, const std::string& preset)
{
    auto chunk = Chunk::split (juce::MemoryBlock (saved.data(), saved.size()));
    chunk.text.replace (chunk.text.find ("preset=\"Init\""), 13, "preset=\"" + preset + "\"");
    chunk.tail = tailAround (bypassTree (true));
    return chunk;
}

std::string withTail (const Chunk& chunk, const std::string& tail)
{
    auto copy = chunk;
    copy.tail = tail;
    return bytesOf (copy.join());
}

// The chunk inside a .vstpreset file: header, the chunk, a list of one "Comp" entry.
std::string presetFileAround (const std::string& chunk, juce::uint64 entryOffset = 48, std::optional<juce::uint64> entrySize = {})
{
    std::string out = "VST3" + littleEndian (1, 4) + std::string (32, '0');
    out += littleEndian (48 + chunk.size(), 8);
    out += chunk;
    out += "List" + littleEndian (1, 4) + "Comp" + littleEndian (entryOffset, 8) + littleEndian (entrySize.value_or (chunk.size()), 8);
    return out;
}

// The chunk with its plug-in part (the blob between the framing and the tail) replaced.
std::string withPart (const Chunk& chunk, const std::string& part)
{
    auto framing = chunk.framing;
    setBankSizes (framing, (juce::uint32) (part.size() + chunk.tail.size()));
    return framing + part + chunk.tail;
}

// The largest streams the client reads (a chunk; a whole .vstpreset file), and the largest part
// the product writes: its own state with the text padded to 1 MiB by the blanks XML allows after
// the root element.
const size_t chunkCap = morvane::platform::clientframing::maximumChunkSize (morvane::HostStateBlob::maximumSize);
const size_t presetFileCap = morvane::platform::clientframing::maximumPresetFileSize (morvane::HostStateBlob::maximumSize);

Chunk largest (const Chunk& chunk)
{
    auto copy = chunk;
    copy.text.resize (morvane::HostStateBlob::maximumSize - 9, ' ');
    copy.lengthField = (juce::uint32) copy.text.size();
    return copy;
}

// The forms the client reads: the plug-in's part and the tail alone, the whole chunk as the client
// writes it, the bank record alone, a .vstpreset file.
enum class Form { plain, chunk, bankRecord, presetFile };

std::string inForm (Form form, const Chunk& chunk)
{
    const auto bytes = bytesOf (chunk.join());

    switch (form)
    {
        case Form::plain:      return bytes.substr (framingSize);
        case Form::chunk:      return bytes;
        case Form::bankRecord: return bytes.substr (16);
        case Form::presetFile: return presetFileAround (bytes);
    }

    return {};
}

// The same, lengthened to a byte past the cap with bytes that would not change what loads: zeros
// after the blob's own terminator, more header in front of a whole chunk ("VstW" says how long its
// header is), more after a bank record or a file.
std::string pastTheCap (Form form, const Chunk& chunk)
{
    auto bytes = inForm (form, chunk);
    const auto extra = (form == Form::presetFile ? presetFileCap : chunkCap) + 1 - bytes.size();

    switch (form)
    {
        case Form::plain:
            return bytes.insert (bytes.size() - chunk.tail.size(), extra, '\0');
        case Form::chunk:
            putBigEndian (bytes, 4, (juce::uint32) (8 + extra));
            return bytes.insert (16, extra, '\0');
        case Form::bankRecord:
        case Form::presetFile:
            break;
    }

    return bytes + std::string (extra, '\0');
}

// A stream as the VST 3 SDK's own memory stream reads: at its end a read answers kResultTrue with
// no bytes; here it also says it holds 100 bytes more than it does, as a host's may.
vhost::Vst3MemoryStream::Shape trueAtItsEnd (bool sized, Steinberg::int32 mostPerRead)
{
    vhost::Vst3MemoryStream::Shape shape { sized, mostPerRead };
    shape.sizeClaimedExtra = 100;
    shape.trueAtItsEnd = true;
    return shape;
}

// A controller's state of so many bytes.
std::string controllerState (size_t size)
{
    std::string bytes (size, '\0');

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (i * 7);

    return bytes;
}

// A whole .vstpreset file as the VST 3 SDK's PresetFile writes one around the chunk, with the
// controller's state and the host's information (MetaInfo XML) of so many bytes.
std::string sdkPresetFile (const std::string& chunk, size_t controller, size_t information)
{
    return wholePresetFile ({ { "Comp", chunk },
                              { "Cont", controllerState (controller) },
                              { "Info", information == 0 ? std::string() : metaInfo (information) } });
}

// The shapes of stream the client reads differently: one that tells its size and can seek, one
// that cannot tell its size, one that gives little a read, one that seeks back to its start only,
// and one as the SDK's memory stream.
struct StreamShape
{
    const char* name;
    vhost::Vst3MemoryStream::Shape shape;
};

void PrintTo (const StreamShape& shape, std::ostream* out) { *out << shape.name; }

vhost::Vst3MemoryStream::Shape seekingToItsStartOnly()
{
    vhost::Vst3MemoryStream::Shape shape;
    shape.seeksAnywhere = false;
    return shape;
}

const StreamShape streamShapes[] {
    { "that_tells_its_size", {} },
    { "that_cannot_tell_its_size", { false } },
    { "that_gives_4_KiB_a_read", { true, 4096 } },
    { "that_tells_its_size_and_seeks_to_its_start_only", seekingToItsStartOnly() },
    { "that_says_it_holds_more_and_answers_true_at_its_end", trueAtItsEnd (true, 0x7fffffff) },
};

enum class Outcome
{
    restored,          // the state and the bypass, as saved
    bypassUntouched,   // the state, with the bypass as it was
    refused            // refused, by the client or the plug-in: nothing changed
};

struct Case
{
    const char* name;
    std::function<std::string (const Chunk& bypassed)> make;
    Outcome outcome;
    bool unsizedStream = false;
};

void PrintTo (const Case& testCase, std::ostream* out) { *out << testCase.name; }

class ClientState : public e2e::HostTest, public ::testing::WithParamInterface<Case>
{
protected:
    juce::MemoryBlock saved (const std::string& name, std::vector<std::string> options)
    {
        options.insert (options.end(), { "--raw", "--out", path (name) });
        runOk ("save-state", options);
        juce::MemoryBlock bytes;
        EXPECT_TRUE (juce::File (path (name)).loadFileAsData (bytes));
        return bytes;
    }

    std::string bypassIndex()
    {
        return valueOf (runOk ("params"), "bypass-parameter");
    }
};

TEST_P (ClientState, ReadsWhatTheClientWroteAndNothingElse)
{
    const std::vector<std::string> settings { "--set-text", "Feedback=70%", "--set-text", "Wet=On" };
    auto withBypass = settings;
    withBypass.insert (withBypass.end(), { "--set", bypassIndex() + "=1" });

    const auto fresh = saved ("fresh.bin", {});
    const auto plain = saved ("plain.bin", settings);
    const auto bypassed = saved ("bypassed.bin", withBypass);
    ASSERT_NE (plain, fresh);
    ASSERT_NE (bypassed, plain);

    const auto input = GetParam().make (Chunk::split (bypassed));
    ASSERT_TRUE (vtest::replaceWithData (juce::File (path ("input.bin")), input.data(), input.size()));

    std::vector<std::string> args { "save-state", bundle(), "--raw", "--load-bare-state", path ("input.bin"), "--out", path ("after.bin") };
    if (GetParam().unsizedStream)
        args.push_back ("--unsized-stream");

    // The harness's timeout catches a hang; a crash or a report on stderr fails here.
    const auto result = run (args);
    ASSERT_TRUE (result.exitedNormally()) << e2e::describe (result);
    ASSERT_EQ (result.exitCode, 0) << e2e::describe (result);
    EXPECT_EQ (result.err, "");

    juce::MemoryBlock after;
    ASSERT_TRUE (juce::File (path ("after.bin")).loadFileAsData (after));

    const auto outcome = GetParam().outcome;
    EXPECT_EQ (valueOf (result.values(), "bare-state"), outcome == Outcome::refused ? "refused" : "accepted");
    const auto& expected = outcome == Outcome::restored ? bypassed : outcome == Outcome::bypassUntouched ? plain : fresh;
    EXPECT_EQ (after, expected) << Chunk::split (after).text << "\n" << Chunk::split (expected).text;
}

INSTANTIATE_TEST_SUITE_P (
    HostEndToEnd, ClientState,
    ::testing::Values (
        // What the client writes, as it wrote it, in every framing it reads.
        Case { "as_written", [] (const Chunk& c) { return bytesOf (c.join()); }, Outcome::restored },
        Case { "as_written_in_a_stream_of_unknown_size", [] (const Chunk& c) { return bytesOf (c.join()); }, Outcome::restored, true },
        Case { "bank_record_without_the_header", [] (const Chunk& c) { return bytesOf (c.join()).substr (16); }, Outcome::restored },
        Case { "inside_a_preset_file", [] (const Chunk& c) { return presetFileAround (bytesOf (c.join())); }, Outcome::restored },

        // Tails of other shapes: the state is read, the bypass stays as it was.
        Case { "tail_claiming_2147483647_properties",
               [] (const Chunk& c) { return withTail (c, tailAround (treeClaimingProperties())); },
               Outcome::bypassUntouched },
        Case { "tail_claiming_2147483647_children",
               [] (const Chunk& c) { return withTail (c, tailAround (treeName + std::string (1, '\0') + "\x04" + littleEndian (0x7fffffff, 4))); },
               Outcome::bypassUntouched },
        Case { "tail_of_60000_distinct_names", [] (const Chunk& c) { return withTail (c, tailAround (treeOfNames (60000))); },
               Outcome::bypassUntouched },
        Case { "tail_one_byte_longer", [] (const Chunk& c) { return withTail (c, tailAround (bypassTree (true) + '\0')); },
               Outcome::bypassUntouched },
        Case { "tail_one_byte_short", [] (const Chunk& c) { return withTail (c, tailAround (bypassTree (true).substr (0, 28))); },
               Outcome::bypassUntouched },
        Case { "tail_with_another_property",
               [] (const Chunk& c)
               {
                   auto tree = bypassTree (true);
                   tree[tree.find ("Bypass") + 5] = 'z';
                   return withTail (c, tailAround (tree));
               },
               Outcome::bypassUntouched },

        // Framing that does not fit the bytes present: nothing is loaded.
        Case { "tail_size_past_the_bytes_present",
               [] (const Chunk& c) { return withTail (c, tailAround (bypassTree (true), ~juce::uint64 {})); }, Outcome::refused },
        Case { "tail_size_leaving_no_room_for_its_opening_zero",
               [] (const Chunk& c)
               {
                   // In front of the size field: the blob, the opening zero (8) and the data.
                   const auto room = 8 + c.text.size() + 1 + 8 + 29;
                   return withTail (c, tailAround (bypassTree (true), room - 7));
               },
               Outcome::refused },
        Case { "header_cut_short", [] (const Chunk& c) { return bytesOf (c.join()).substr (0, 10); }, Outcome::refused },
        Case { "header_length_past_the_end",
               [] (const Chunk& c) { auto b = bytesOf (c.join()); putBigEndian (b, 4, 0xffffffffu); return b; }, Outcome::refused },
        Case { "bank_record_cut_short", [] (const Chunk& c) { return bytesOf (c.join()).substr (0, 16 + 100); }, Outcome::refused },
        Case { "bank_chunk_size_negative",
               [] (const Chunk& c) { auto b = bytesOf (c.join()); putBigEndian (b, 172, 0x80000000u); return b; }, Outcome::refused },
        Case { "bank_chunk_cut_short", [] (const Chunk& c) { auto b = bytesOf (c.join()); return b.substr (0, b.size() - 10); },
               Outcome::refused },
        Case { "bank_of_programs_not_a_chunk",
               [] (const Chunk& c) { auto b = bytesOf (c.join()); b.replace (24, 4, "FxBk"); return b; }, Outcome::refused },
        Case { "preset_file_list_past_the_end",
               [] (const Chunk& c) { auto p = presetFileAround (bytesOf (c.join())); p.replace (40, 4, littleEndian (0x7fffffff, 4)); return p; },
               Outcome::refused },
        Case { "preset_file_entry_past_the_end",
               [] (const Chunk& c) { return presetFileAround (bytesOf (c.join()), 48, 1u << 30); }, Outcome::refused },
        Case { "preset_file_listing_more_entries_than_fit",
               [] (const Chunk& c)
               {
                   auto p = presetFileAround (bytesOf (c.join()));
                   return p.replace (p.size() - 24, 4, littleEndian (0x7fffffff, 4));
               },
               Outcome::refused },

        // A plug-in part the plug-in refuses, behind intact framing and before the client's own
        // tail saying bypass on: nothing changes, the bypass included.
        Case { "part_that_does_not_parse",
               [] (const Chunk& c) { auto copy = c; copy.text.replace (copy.text.find ("<PluginState"), 1, "{"); return bytesOf (copy.join()); },
               Outcome::refused },
        Case { "part_with_another_magic",
               [] (const Chunk& c) { auto b = bytesOf (c.join()); b[framingSize + 2] = '3'; return b; }, Outcome::refused },
        Case { "part_with_another_root",
               [] (const Chunk& c) { auto copy = c; copy.text = "<Other/>"; copy.lengthField = 8; return bytesOf (copy.join()); },
               Outcome::refused },
        Case { "part_empty", [] (const Chunk& c) { return withPart (c, ""); }, Outcome::refused },
        Case { "part_of_one_byte", [] (const Chunk& c) { return withPart (c, "V"); }, Outcome::refused },
        // A text length past the bytes present is read from the bytes present, as any blob is.
        Case { "part_whose_length_claims_100_bytes_more",
               [] (const Chunk& c) { auto copy = c; copy.lengthField += 100; return bytesOf (copy.join()); }, Outcome::restored },

        // The largest state the product writes loads in every framing; a stream a byte larger
        // than the largest the client reads is refused unread, in every framing.
        Case { "largest_alone", [] (const Chunk& c) { return inForm (Form::plain, largest (c)); }, Outcome::restored },
        Case { "largest_as_a_chunk", [] (const Chunk& c) { return inForm (Form::chunk, largest (c)); }, Outcome::restored },
        Case { "largest_as_a_chunk_in_a_stream_of_unknown_size", [] (const Chunk& c) { return inForm (Form::chunk, largest (c)); },
               Outcome::restored, true },
        Case { "largest_as_a_bank_record", [] (const Chunk& c) { return inForm (Form::bankRecord, largest (c)); }, Outcome::restored },
        Case { "largest_in_a_preset_file", [] (const Chunk& c) { return inForm (Form::presetFile, largest (c)); }, Outcome::restored },
        Case { "a_byte_past_the_cap_alone", [] (const Chunk& c) { return pastTheCap (Form::plain, largest (c)); }, Outcome::refused },
        Case { "a_byte_past_the_cap_as_a_chunk", [] (const Chunk& c) { return pastTheCap (Form::chunk, largest (c)); }, Outcome::refused },
        Case { "a_byte_past_the_cap_as_a_chunk_in_a_stream_of_unknown_size",
               [] (const Chunk& c) { return pastTheCap (Form::chunk, largest (c)); }, Outcome::refused, true },
        Case { "a_byte_past_the_cap_as_a_bank_record", [] (const Chunk& c) { return pastTheCap (Form::bankRecord, largest (c)); },
               Outcome::refused },
        Case { "a_byte_past_the_cap_in_a_preset_file", [] (const Chunk& c) { return pastTheCap (Form::presetFile, largest (c)); },
               Outcome::refused },
        Case { "tail_of_300000_distinct_names", [] (const Chunk& c) { return withTail (c, tailAround (treeOfNames (300000))); },
               Outcome::refused },
        Case { "tail_of_300000_distinct_names_in_a_stream_of_unknown_size",
               [] (const Chunk& c) { return withTail (c, tailAround (treeOfNames (300000))); }, Outcome::refused, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

class ClientStateRoundTrip : public e2e::HostTest {};

// Through JUCE's own hosting, as a host keeps the state in its project: the bypass comes back.
TEST_F (ClientStateRoundTrip, KeepsTheHostsBypass)
{
    const auto index = valueOf (runOk ("params"), "bypass-parameter");
    runOk ("save-state", { "--set", index + "=1", "--out", path ("project.state") });

    const auto restored = runOk ("params", { "--load-state", path ("project.state") });
    EXPECT_EQ (valueOf (restored, "parameter." + index + ".value"), "1");
}

// Seeded damage, case by case, to the chunks the client reads, handed in this process to the real
// bundle's IComponent::setState as a bare host does: bytes changed, size fields set to edge values
// (the framing's, the blob's, the tail's, its tree's counts), chunks cut short or lengthened, around a chunk, one
// with the client's own bypass tail, a .vstpreset file of the chunk alone and one as the SDK writes
// it, in streams of each shape the client reads differently. Each goes to two instances holding
// different values (the same bypass): each call returns, and both take a state or both refuse it.
// A state refused leaves each instance byte for byte as it was, its bypass included; a state taken
// is the one both then hold, whatever they held before. Whatever an instance holds saves a chunk
// that loads again to the same.
TEST (ClientStateFuzz, DamagedChunksLoadOrChangeNothing)
{
    const vtest::BundleInstance plugin (e2e::bundlePath()), other (e2e::bundlePath());
    ASSERT_TRUE (plugin.loaded() && other.loaded()) << e2e::bundlePath();

    const auto fresh = plugin.getState();
    juce::MemoryBlock freshBlock (fresh.data(), fresh.size());

    const auto seedsFrom = [] (const Chunk& chunk) -> std::vector<std::string>
    {
        const auto bytes = bytesOf (chunk.join());
        return { bytes, withTail (chunk, tailAround (bypassTree (true))), presetFileAround (bytes), sdkPresetFile (bytes, 740, 740) };
    };

    // For the other instance, the same seeds with another value: the same bypass each.
    auto changed = Chunk::split (freshBlock);
    const std::string reverbOff = "dVerb=\"0.0\"";
    ASSERT_NE (changed.text.find (reverbOff), std::string::npos);
    changed.text.replace (changed.text.find (reverbOff), reverbOff.size(), "dVerb=\"0.5\"");
    const auto seeds = seedsFrom (Chunk::split (freshBlock)), otherSeeds = seedsFrom (changed);

    juce::Random random (0x5eed);
    const auto pick = [&random] (std::initializer_list<juce::uint64> values) { return *(values.begin() + random.nextInt ((int) values.size())); };

    for (int i = 0; i < 1500 && ! ::testing::Test::HasFailure(); ++i)
    {
        SCOPED_TRACE ("case " + std::to_string (i));
        const auto& seed = seeds[(size_t) i % seeds.size()];
        const auto& otherSeed = otherSeeds[(size_t) i % seeds.size()];
        ASSERT_TRUE (plugin.setState (seed.data(), seed.size()));
        ASSERT_TRUE (other.setState (otherSeed.data(), otherSeed.size()));
        const auto before = plugin.getState(), otherBefore = other.getState();

        auto damaged = seed;
        const auto size = damaged.size();
        const auto anywhere = [&random, &damaged] { return (size_t) random.nextInt ((int) damaged.size()); };
        // The framing's sizes, the blob's length, the tail's size field, or anywhere.
        const auto field = [&] (size_t width)
        {
            const auto at = (size_t) pick ({ 4, 8, 20, 172, framingSize + 4, size - 15 - width, (juce::uint64) anywhere() });
            return juce::jmin (at, size - width);
        };

        switch (random.nextInt (6))
        {
            case 0:
                for (int k = 1 + random.nextInt (4); --k >= 0;)
                    damaged[anywhere()] = (char) random.nextInt (256);
                break;
            case 1:
            {
                const auto value = (juce::uint32) pick ({ 0, 1, 0x7fffffff, 0x80000000, 0xffffffff, size, size - 1, size + 1,
                                                          (juce::uint64) random.nextInt() });
                if (random.nextBool())
                    putBigEndian (damaged, field (4), value);
                else
                    damaged.replace (field (4), 4, littleEndian (value, 4));
                break;
            }
            case 2:
                damaged.replace (field (8), 8, littleEndian (pick ({ 0, 28, 29, 30, size, ~juce::uint64 {}, (juce::uint64) 1 << 62 }), 8));
                break;
            case 3:
                damaged.resize ((size_t) random.nextInt ((int) size));
                break;
            case 4:
            {
                // A count in the tail's tree (its properties' at 36 bytes from the end, its
                // children's at 24) claiming far more than is there.
                const auto at = juce::jmin ((size_t) pick ({ size - 36, size - 24, (juce::uint64) anywhere() }), size - 5);
                damaged.replace (at, 5, "\x04" + littleEndian (pick ({ 0x7fffffff, 0x40000000, (juce::uint64) random.nextInt() }), 4));
                break;
            }
            default:
                damaged.insert (anywhere(), std::string ((size_t) 1 + (size_t) random.nextInt (64), (char) random.nextInt (256)));
                break;
        }

        // Streams that tell their size and can seek, and streams that cannot, take the client's
        // different paths; each seed is handed over in each.
        auto shape = streamShapes[(size_t) i / seeds.size() % std::size (streamShapes)].shape;
        shape.mostReads = 1 << 16;
        const auto taken = plugin.setState (damaged.data(), damaged.size(), shape);
        ASSERT_EQ (other.setState (damaged.data(), damaged.size(), shape), taken);

        if (taken)
        {
            EXPECT_EQ (plugin.getState(), other.getState());
        }
        else
        {
            EXPECT_EQ (plugin.getState(), before);
            EXPECT_EQ (other.getState(), otherBefore);
        }

        const auto after = plugin.getState();
        EXPECT_TRUE (plugin.setState (after.data(), after.size()));
        EXPECT_EQ (plugin.getState(), after);
    }
}

// However a host's stream hands over the bytes, the state read is the one they hold, bypass
// included, and the client stops reading at the stream's end; a stream that claims more than it
// was asked for gives the client no bytes it did not write (JUCE's own loop grew its block past
// them, with whatever the heap held, and then looked for the tail at the block's end). The state
// is the plug-in's part and the tail alone, which no framing bounds. A client reading on past the
// end would never stop: each stream fails every read past a byte a read and a few more, and
// counts them.
TEST (ClientStateStreams, ShortReadsAndOverclaimedReadsLoadTheStateTheBytesHold)
{
    const vtest::BundleInstance plugin (e2e::bundlePath());
    ASSERT_TRUE (plugin.loaded()) << e2e::bundlePath();

    const auto fresh = plugin.getState();
    const auto bypassed = inForm (Form::plain, renamedAndBypassed (fresh, "Read"));

    ASSERT_TRUE (plugin.setState (bypassed.data(), bypassed.size()));
    const auto expected = plugin.getState();
    ASSERT_NE (expected, fresh);

    const struct { const char* name; vhost::Vst3MemoryStream::Shape shape; } shapes[] {
        { "a byte a read", { true, 1, 0 } },
        { "100 bytes a read", { true, 100, 0 } },
        { "a byte a read, size unknown", { false, 1, 0 } },
        { "100 bytes a read, size unknown", { false, 100, 0 } },
        { "a byte more than asked", { true, 0x7fffffff, 1 } },
        { "64 KiB more than asked", { true, 0x7fffffff, 1 << 16 } },
        { "100 bytes more said than held, kResultTrue and no bytes at its end", trueAtItsEnd (true, 0x7fffffff) },
        { "the same, a byte a read", trueAtItsEnd (true, 1) },
        { "size unknown, kResultTrue and no bytes at its end", trueAtItsEnd (false, 0x7fffffff) },
    };

    const auto mostReads = (int) bypassed.size() + 16;

    for (const auto& [name, given] : shapes)
    {
        int reads = 0;
        auto shape = given;
        shape.mostReads = mostReads;
        shape.readsAsked = &reads;

        ASSERT_TRUE (plugin.setState (fresh.data(), fresh.size()));
        EXPECT_TRUE (plugin.setState (bypassed.data(), bypassed.size(), shape)) << name;
        EXPECT_LE (reads, mostReads) << name;
        EXPECT_EQ (plugin.getState(), expected) << name;
    }
}

// A whole .vstpreset file as the VST 3 SDK's PresetFile writes one: the component's chunk, the
// controller's state and the host's information (MetaInfo XML) in several sizes, or a file
// damaged in its list. Handed in this process to the real bundle's IComponent::setState in
// streams of each shape a host has, a file loads exactly the state its component's chunk alone
// loads (byte for byte as saved again), the largest state the product writes included, or it is
// refused and changes nothing. A file larger than its cap is refused whatever its stream.
struct PresetFileCase
{
    const char* name;
    std::function<std::string (const std::string& chunk)> make;
    bool loads;
};

// The room the file's cap leaves its other chunks beside this chunk, the header and a list of
// three entries.
size_t roomBeside (const std::string& chunk)
{
    return presetFileCap - morvane::platform::clientframing::presetFileFraming - chunk.size();
}

// Where the list of a file of three entries starts.
size_t listOf (const std::string& file)
{
    return file.size() - 8 - 3 * 20;
}

const PresetFileCase presetFileCases[] {
    { "no other chunks", [] (const std::string& c) { return wholePresetFile ({ { "Comp", c } }); }, true },
    { "empty controller state and information", [] (const std::string& c) { return sdkPresetFile (c, 0, 0); }, true },
    { "740 bytes of information", [] (const std::string& c) { return sdkPresetFile (c, 0, 740); }, true },
    { "740 bytes of controller state and of information", [] (const std::string& c) { return sdkPresetFile (c, 740, 740); }, true },
    { "64 KiB of information", [] (const std::string& c) { return sdkPresetFile (c, 0, 1 << 16); }, true },
    { "64 KiB of controller state and of information", [] (const std::string& c) { return sdkPresetFile (c, 1 << 16, 1 << 16); }, true },
    { "other chunks filling the file to its cap",
      [] (const std::string& c) { const auto room = roomBeside (c); return sdkPresetFile (c, room / 2, room - room / 2); }, true },
    { "other chunks a byte past the file's cap",
      [] (const std::string& c) { const auto room = roomBeside (c) + 1; return sdkPresetFile (c, room / 2, room - room / 2); }, false },
    { "an information entry past the file's end",
      [] (const std::string& c) { auto f = sdkPresetFile (c, 740, 740); return f.replace (f.size() - 8, 8, littleEndian (f.size(), 8)); }, false },
    { "no component entry",
      [] (const std::string& c) { auto f = sdkPresetFile (c, 740, 740); return f.replace (listOf (f) + 8, 4, "Xomp"); }, false },
    { "a damaged list", [] (const std::string& c) { auto f = sdkPresetFile (c, 740, 740); return f.replace (listOf (f), 4, "Lisz"); }, false },
    { "a component chunk a byte larger than any the client reads",
      [] (const std::string& c) { return sdkPresetFile (c + std::string (chunkCap + 1 - c.size(), '\0'), 0, 740); }, false },
};

class ClientStatePresetFiles : public ::testing::TestWithParam<StreamShape> {};

TEST_P (ClientStatePresetFiles, LoadTheStateTheirComponentChunkHoldsOrNothing)
{
    const vtest::BundleInstance plugin (e2e::bundlePath());
    ASSERT_TRUE (plugin.loaded()) << e2e::bundlePath();

    const auto fresh = plugin.getState();
    const auto chunk = renamedAndBypassed (fresh, "File");

    // A client reading on past a stream's end would never stop: the stream then fails.
    auto shape = GetParam().shape;
    shape.mostReads = 1 << 16;

    for (const auto& state : { chunk, largest (chunk) })
    {
        const auto plain = bytesOf (state.join());
        ASSERT_TRUE (plugin.setState (plain.data(), plain.size()));
        const auto expected = plugin.getState();
        ASSERT_NE (expected, fresh);

        for (const auto& testCase : presetFileCases)
        {
            SCOPED_TRACE (std::string (testCase.name) + (state.text.size() > 1000 ? ", the largest state" : ""));
            const auto file = testCase.make (plain);
            ASSERT_TRUE (plugin.setState (fresh.data(), fresh.size()));
            EXPECT_EQ (plugin.setState (file.data(), file.size(), shape), testCase.loads);
            // Compared whole, without printing a megabyte when they differ.
            EXPECT_TRUE (plugin.getState() == (testCase.loads ? expected : fresh));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostEndToEnd, ClientStatePresetFiles, ::testing::ValuesIn (streamShapes),
                          [] (const auto& shape) { return std::string (shape.param.name); });

// A plug-in that cannot refuse a state (it offers no CheckedStateRestore) takes its part as JUCE
// always handed it: the client's own check of its private tail's size alone decides whether the
// host's setState fails and what the plug-in is handed. A size leaving no room for the tail's
// opening zero, or past the bytes present, is refused and changes nothing, the bypass included;
// a tail with nothing before it sets the bypass and hands the plug-in nothing.
TEST (ClientStateTail, ItsSizeDecidesForAPlugInThatCannotRefuse)
{
    const vtest::BundleInstance echo (VANTREL_E2E_ECHO_BUNDLE);
    ASSERT_TRUE (echo.loaded()) << VANTREL_E2E_ECHO_BUNDLE;

    const std::string part = "echo part", tree = bypassTree (true);

    const struct
    {
        const char* name;
        std::string state;
        bool taken;
        std::string handed;   // what the plug-in then saves of its part
        bool bypassed;
    } cases[] {
        { "the tail as the client writes it", part + tailAround (tree), true, "handed 9:echo part", true },
        { "a tail with nothing before it", tailAround (tree), true, "handed 8:baseline", true },
        { "a size a byte short of the private data", part + tailAround (tree, tree.size() - 1), true,
          std::string ("handed 10:echo part\0", 20), false },
        { "a size leaving no room for the tail's opening zero", part + tailAround (tree, part.size() + 1 + tree.size()), false, {}, false },
        { "a size past the bytes present", part + tailAround (tree, ~juce::uint64 {}), false, {}, false },
    };

    const auto baseline = "baseline" + tailAround (bypassTree (false));

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ASSERT_TRUE (echo.setState (baseline.data(), baseline.size()));
        const auto before = echo.getState();
        ASSERT_EQ (before.substr (framingSize), "handed 8:baseline" + tailAround (bypassTree (false)));

        EXPECT_EQ (echo.setState (testCase.state.data(), testCase.state.size()), testCase.taken);
        const auto after = echo.getState();

        if (testCase.taken)
            EXPECT_EQ (after.substr (framingSize), testCase.handed + tailAround (bypassTree (testCase.bypassed)));
        else
            EXPECT_EQ (after, before);
    }
}
} // namespace
