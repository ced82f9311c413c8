// Damaged plug-in states inside intact VST 3 framing, restored through the real bundle: the host
// keeps running and the instance stays as a fresh one is. Each damage is one that used to take
// the host down or hang it (invalid UTF-8, nesting the XML reader recursed on without end, an
// entity that expands into itself, a processing instruction the reader went round on for ever,
// a character reference cut by the end of the text).
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using Chunk = e2e::ComponentChunk;

struct Damage
{
    const char* name;
    std::function<void (Chunk&)> apply;
    bool restores = false;   // the one undamaged case, to show that a restore is seen
};

std::string insertedAfterRoot (const std::string& text, const std::string& what)
{
    const auto root = text.find ("<PluginState");
    const auto endOfStart = text.find ('>', root);
    return text.substr (0, endOfStart + 1) + what + text.substr (endOfStart + 1);
}

std::string insertedIntoPresetName (const std::string& text, const std::string& what)
{
    const auto at = text.find ("preset=\"") + 8;
    return text.substr (0, at) + what + text.substr (at);
}

std::string repeated (const std::string& s, int n)
{
    std::string out;

    for (int i = 0; i < n; ++i)
        out += s;

    return out;
}

class DamagedState : public e2e::HostTest, public ::testing::WithParamInterface<Damage> {};

TEST_P (DamagedState, LeavesTheHostRunningAndTheInstanceAsAFreshOne)
{
    runOk ("save-state", { "--raw", "--out", path ("fresh.bin") });
    runOk ("save-state", { "--raw", "--set-text", "Feedback=70%", "--set-text", "Wet=On", "--out", path ("saved.bin") });

    juce::MemoryBlock fresh, saved;
    ASSERT_TRUE (juce::File (path ("fresh.bin")).loadFileAsData (fresh));
    ASSERT_TRUE (juce::File (path ("saved.bin")).loadFileAsData (saved));
    ASSERT_NE (fresh, saved);

    auto chunk = Chunk::split (saved);
    ASSERT_EQ (chunk.join(), saved);
    GetParam().apply (chunk);
    const auto damaged = chunk.join();
    ASSERT_TRUE (vtest::replaceWithData (juce::File (path ("damaged.bin")), damaged.getData(), damaged.getSize()));

    const auto result = run ({ "save-state", bundle(), "--raw", "--load-raw-state", path ("damaged.bin"), "--out", path ("after.bin") });
    ASSERT_TRUE (result.exitedNormally()) << e2e::describe (result);
    ASSERT_EQ (result.exitCode, 0) << e2e::describe (result);

    juce::MemoryBlock after;
    ASSERT_TRUE (juce::File (path ("after.bin")).loadFileAsData (after));
    EXPECT_EQ (after, GetParam().restores ? saved : fresh)
        << Chunk::split (after).text << "\n" << Chunk::split (fresh).text;
}

INSTANTIATE_TEST_SUITE_P (
    HostEndToEnd, DamagedState,
    ::testing::Values (
        Damage { "undamaged", [] (Chunk&) {}, true },
        Damage { "stray_continuation_byte", [] (Chunk& c) { c.text[c.text.find ("preset=\"") + 8] = '\x80'; } },
        Damage { "overlong_form", [] (Chunk& c) { c.text = insertedIntoPresetName (c.text, "\xc0\xbc"); c.lengthField += 2; } },
        Damage { "surrogate", [] (Chunk& c) { c.text = insertedIntoPresetName (c.text, "\xed\xa0\x80"); c.lengthField += 3; } },
        Damage { "character_cut_by_the_end",
                 [] (Chunk& c) { c.text += "\xe6\x97"; c.lengthField += 2; } },
        Damage { "invalid_text_behind_a_huge_length",
                 [] (Chunk& c) { c.text = insertedIntoPresetName (c.text, "\xff"); c.lengthField = 0xffffffffu; } },
        Damage { "nesting_hidden_in_a_stray_quote",
                 [] (Chunk& c) { c.text = insertedAfterRoot (c.text, "<q><a \"" + repeated ("<a>", 200000) + "\""); c.lengthField = (juce::uint32) c.text.size(); } },
        Damage { "entity_that_expands_into_itself",
                 [] (Chunk& c)
                 {
                     c.text = "<!DOCTYPE a [<!ENTITY x \"&?x;\">]>" + insertedIntoPresetName (c.text.substr (c.text.find ("<PluginState")), "&x;");
                     c.lengthField = (juce::uint32) c.text.size();
                 } },
        Damage { "processing_instruction_the_reader_cannot_get_past",
                 [] (Chunk& c) { c.text = insertedAfterRoot (c.text, "<?pi?>text"); c.lengthField = (juce::uint32) c.text.size(); } },
        Damage { "character_reference_cut_by_the_end",
                 [] (Chunk& c) { c.text = c.text.substr (0, c.text.find ("preset=\"") + 8) + "&#x1F3B"; c.lengthField = (juce::uint32) c.text.size(); } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace
