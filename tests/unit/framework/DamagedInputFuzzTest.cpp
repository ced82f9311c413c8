// Seeded fuzzing of the readers that take bytes from outside: thousands of damaged copies of a
// real saved state, a real preset file and a real "Settings.txt", and for the files, FIFOs,
// devices and files beyond the size limit in their place. Every case must end in a
// valid load or in no change at all (the targets check that); under the address and
// undefined-behaviour sanitizers a memory fault ends the run. The same seed gives the same cases.

#include <gtest/gtest.h>

#include "../../fuzz/DamagedInputTargets.h"
#include "SpecialFiles.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
// Every kind of invalid UTF-8: stray continuation bytes, bytes that never start a sequence,
// overlong forms, surrogates, values above U+10FFFF, sequences cut short.
const std::vector<std::string> invalidUTF8 {
    "\x80", "\xbf", "\xfe", "\xff", "\xf8\x88\x80\x80\x80",
    "\xc0\x80", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf",
    "\xed\xa0\x80", "\xed\xbf\xbf", "\xed\xa0\xbd\xed\xb8\x80",
    "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
    "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xc3\x28", "\xe2\x28\xa1",
};

// Markup, entities and numbers that the reader treats specially.
const std::vector<std::string> xmlTokens {
    "<", ">", "</", "/>", "\"", "'", "=", "&", "&amp;", "&lt;", "&#", "&#x", "&#x41;", "&#65;",
    "&#xD800;", "&#xDFFF;", "&#x110000;", "&#x7FFFFFFF;", "&#xFFFFFFFF;", "&#1114112;", "&#0;", "&#x0;",
    "&#99999999999;", "&unknown;", "&<a><b>;", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<?xml?>", "<?pi?>text",
    "<!DOCTYPE x>", "<!DOCTYPE x [<!ENTITY e \"&e;&e;\">]>", "<!ENTITY", "%e;", "<a>", "</a>", "<a/>",
    "<a x='1'>", "<PluginState>", "</PluginState>", "<SeqPreset Seq=\"1,2,3,4,5\"/>",
    " dfee=\"", " PresetVersion=\"-2147483648\"", " Speed=\"nan\"", " Steps=\"99999999999\"",
    "nan", "-inf", "1e999999999999", "-1e-999999999999", "99999999999999999999999999", "0x1p4",
    "\r", "\n", "\t", std::string (1, '\0'),
};

// A small deterministic generator (splitmix64): the cases are the same on every machine.
class Mutator
{
public:
    explicit Mutator (juce::uint64 seed) : state (seed) {}

    size_t below (size_t n)
    {
        state += 0x9e3779b97f4a7c15ull;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return n == 0 ? 0 : (size_t) (z % n);
    }

    std::string mutate (std::string s)
    {
        for (auto edits = 1 + below (3); edits > 0; --edits)
        {
            const auto at = below (s.size() + 1);

            switch (below (7))
            {
                case 0: if (! s.empty()) s[below (s.size())] ^= (char) (1 << below (8)); break;
                case 1: if (! s.empty()) s[below (s.size())] = (char) below (256); break;
                case 2: s.insert (at, invalidUTF8[below (invalidUTF8.size())]); break;
                case 3: s.insert (at, xmlTokens[below (xmlTokens.size())]); break;
                case 4: s.insert (at, s.substr (below (s.size() + 1), below (64))); break;
                case 5: s.erase (at, below (32)); break;
                default: s.resize (at); break;
            }
        }

        return s;
    }

private:
    juce::uint64 state;
};

std::string toString (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

std::string printable (const std::string& bytes)
{
    std::string out;

    for (auto c : bytes.substr (0, 300))
    {
        const auto u = (unsigned char) c;

        if (u >= 0x20 && u < 0x7f)
        {
            out += c;
        }
        else
        {
            char hex[5];
            std::snprintf (hex, sizeof (hex), "\\x%02x", u);
            out += hex;
        }
    }

    return out + (bytes.size() > 300 ? "..." : "");
}

// Collects what the targets report about the case being run.
struct Reporter
{
    fuzz::Failure failure()
    {
        return [this] (const std::string& what)
        {
            if (++failures <= 10)
                ADD_FAILURE() << what << "\n  input: " << printable (currentInput);
        };
    }

    std::string currentInput;
    int failures = 0;
};

// Runs the cases through one target and tells how many there were and how many were refused.
struct Tally
{
    int cases = 0;
    int refused = 0;

    template <typename Load>
    void run (Reporter& reporter, const std::string& input, Load&& load)
    {
        reporter.currentInput = input;
        ++cases;
        refused += load (input) == fuzz::Outcome::refused ? 1 : 0;
    }

    // Prints the counts; a run that refused everything or nothing tested too little.
    void report (const char* target) const
    {
        std::printf ("[ fuzz     ] %s: %d cases, %d refused\n", target, cases, refused);
        EXPECT_GT (refused, 0) << target;
        EXPECT_LT (refused, cases) << target;
    }
};

// The file cases write and read back thousands of small files, and every refused preset
// rewrites its parse log with a sync to disk. Where the machine has an in-memory folder the
// data home goes there, so the run does not wait on the disk.
struct InMemoryDataHome
{
    InMemoryDataHome()
    {
        const vtest::ScopedVariable temporary ("TMPDIR", vtest::memoryFolder());
        home = std::make_unique<vtest::ScopedDataHome>();
    }

    std::unique_ptr<vtest::ScopedDataHome> home;
};

// What a byte is to the reader, to tell kinds of boundaries apart.
int byteKind (const std::string& s, size_t i)
{
    if (i >= s.size())
        return 0;

    const auto c = (unsigned char) s[i];

    if (c >= 0xc0)                   return 1;
    if (c >= 0x80)                   return 2;
    if (juce::CharacterFunctions::isLetterOrDigit ((char) c))
        return 3;

    return 4 + (int) c;   // every other ASCII character is a kind of its own
}

// Cut positions covering every kind of boundary the input has (between two kinds of bytes:
// inside a character, a name, a reference, a tag, a line end, after the root...), the first
// few of each, and the empty input.
std::vector<size_t> cutsAtEveryKindOfBoundary (const std::string& s)
{
    std::vector<size_t> cuts { 0 };
    std::map<std::pair<int, int>, int> seen;

    for (size_t at = 1; at <= s.size(); ++at)
        if (seen[{ byteKind (s, at - 1), byteKind (s, at) }]++ < 3)
            cuts.push_back (at);

    return cuts;
}

// The cases every target gets: its input cut at every kind of boundary, each kind of invalid
// UTF-8 at spread positions, then seeded random mutations of the input.
template <typename Load>
Tally fuzzInput (Reporter& reporter, const std::string& original, juce::uint64 seed, int randomCases, Load&& load)
{
    Tally tally;

    for (auto cut : cutsAtEveryKindOfBoundary (original))
        tally.run (reporter, original.substr (0, cut), load);

    for (size_t i = 0; i < invalidUTF8.size(); ++i)
        for (size_t at = i % 7; at < original.size(); at += original.size() / 5)
            tally.run (reporter, original.substr (0, at) + invalidUTF8[i] + original.substr (at), load);

    Mutator mutator (seed);

    for (int i = 0; i < randomCases; ++i)
        tally.run (reporter, mutator.mutate (original), load);

    return tally;
}
} // namespace

// Files whose bytes are never read as text: FIFOs and devices, and files beyond the limit, the
// original and damaged copies padded past it. The original padded to the limit exactly still
// loads. A reader that blocked or read without end would hang or end the run here.
template <typename Target>
void runFileCases (Reporter& reporter, Tally& tally, Target& target, const std::string& original, juce::uint64 seed)
{
    using vtest::FileKind;

    for (const auto kind : { FileKind::fifo, FileKind::zeroDevice, FileKind::randomDevice })
    {
        if (! vtest::makeFile (target.file(), kind))
            ADD_FAILURE() << "cannot make a " << vtest::nameOf (kind);

        tally.run (reporter, vtest::nameOf (kind), [&] (const std::string&) { return target.loadRefusedFile(); });
    }

    const auto limit = morvane::maximumTextFileBytes;
    auto atTheLimit = original;
    atTheLimit.resize (limit, ' ');
    tally.run (reporter, atTheLimit, [&] (const std::string& bytes)
    {
        const auto outcome = target.load (bytes.data(), bytes.size());
        EXPECT_EQ (outcome, fuzz::Outcome::loaded) << "the original padded to the limit";
        return outcome;
    });

    Mutator mutator (seed);

    for (int i = 0; i < 20; ++i)
    {
        auto bytes = i == 0 ? original : mutator.mutate (original);
        bytes.resize (limit + 1 + (i % 2 == 0 ? 0 : mutator.below (4 * limit)), ' ');

        tally.run (reporter, bytes, [&] (const std::string&)
        {
            if (! vtest::replaceWithData (target.file(), bytes.data(), bytes.size()))
                ADD_FAILURE() << "cannot write " << bytes.size() << " bytes";

            return target.loadRefusedFile();
        });
    }
}

TEST (DamagedInputFuzz, HostStatesLoadOrChangeNothing)
{
    vtest::ScopedDataHome home;
    Reporter reporter;
    fuzz::StateTarget target (reporter.failure());
    const auto original = toString (target.originalText());

    int sinceReset = 0;
    auto restoreText = [&] (const std::string& text)
    {
        const auto outcome = target.restoreText (text.data(), text.size());

        // Damage builds on the original state, not on what an earlier case left.
        if (outcome == fuzz::Outcome::loaded || ++sinceReset == 50)
        {
            target.reset();
            sinceReset = 0;
        }

        return outcome;
    };

    auto tally = fuzzInput (reporter, original, 0x5eed0001, 3000, restoreText);

    // Length fields that lie: none, one, the sign bit, all bits, one short, one long, random.
    Mutator mutator (0x5eed0002);
    const juce::uint32 lengths[] = { 0, 1, 0x80000000u, 0xffffffffu };

    for (int i = 0; i < 400; ++i)
    {
        const auto text = i % 2 == 0 ? original : mutator.mutate (original);
        const auto size = (juce::uint32) text.size();
        const juce::uint32 field = i % 8 < 4 ? lengths[i % 4]
                                 : i % 8 == 4 ? size - 1
                                 : i % 8 == 5 ? size + 1
                                              : (juce::uint32) mutator.below (0x100000000ull);
        auto blob = fuzz::frameState (text.data(), text.size(), field);

        if (i % 3 == 0)
            blob.setSize (mutator.below (blob.getSize() + 1));

        tally.run (reporter, text, [&] (const std::string&) { return target.restore (blob); });
        target.reset();
    }

    tally.report ("host states");
}

TEST (DamagedInputFuzz, PresetFilesLoadOrChangeNothing)
{
    InMemoryDataHome home;
    Reporter reporter;
    fuzz::PresetTarget target (reporter.failure());
    const auto original = toString (target.originalFile());

    auto load = [&] (const std::string& bytes) { return target.load (bytes.data(), bytes.size()); };
    auto tally = fuzzInput (reporter, original, 0x5eed0003, 1000, load);

    // The same document as UTF-16 with either byte order, whole and damaged.
    const auto text = juce::String::fromUTF8 (original.data(), (int) original.size());
    Mutator mutator (0x5eed0004);

    for (const bool bigEndian : { false, true })
    {
        std::string utf16 = bigEndian ? "\xfe\xff" : "\xff\xfe";

        const auto addUnit = [&] (juce::uint32 unit)
        {
            utf16 += bigEndian ? (char) (unit >> 8) : (char) (unit & 0xff);
            utf16 += bigEndian ? (char) (unit & 0xff) : (char) (unit >> 8);
        };

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (juce::uint32) p.getAndAdvance();

            if (c < 0x10000)
            {
                addUnit (c);
            }
            else
            {
                addUnit (0xd800 + ((c - 0x10000) >> 10));
                addUnit (0xdc00 + ((c - 0x10000) & 0x3ff));
            }
        }

        EXPECT_EQ (target.load (utf16.data(), utf16.size()), fuzz::Outcome::loaded) << (bigEndian ? "big" : "little") << " endian";

        for (int i = 0; i < 50; ++i)
            tally.run (reporter, mutator.mutate (utf16), load);
    }

    runFileCases (reporter, tally, target, original, 0x5eed0006);
    tally.report ("preset files");
}

TEST (DamagedInputFuzz, SettingsFilesAreReadOrCountAsUnreadable)
{
    InMemoryDataHome home;
    Reporter reporter;
    fuzz::SettingsTarget target (reporter.failure());
    const auto original = toString (target.originalFile());

    auto tally = fuzzInput (reporter, original, 0x5eed0005, 500,
                            [&] (const std::string& bytes) { return target.load (bytes.data(), bytes.size()); });

    runFileCases (reporter, tally, target, original, 0x5eed0007);
    tally.report ("settings files");
}
