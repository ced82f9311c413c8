// Checking bytes and text from outside before JUCE takes them: strict UTF-8, files in UTF-8 or
// UTF-16, documents the XML reader cannot survive, numbers that would overflow.

#include <gtest/gtest.h>

#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "XmlText.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

using morvane::isValidUTF8;

namespace
{
// The length is passed explicitly, so embedded zero bytes and the empty case are checked rather
// than cut at a terminator.
bool valid (const std::string& s) { return isValidUTF8 (s.data(), s.size()); }

// Decodes the bytes as UTF-8 into a juce::String, giving expected text to compare results with.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
} // namespace

TEST (OutsideText, StrictUTF8TakesEveryCharacterAndNoMalformedSequence)
{
    // Each case pairs a label, printed on failure, with its bytes; the embedded zero needs an
    // explicit length because a literal would end there.
    const std::pair<const char*, std::string> good[] = {
        { "empty", "" },
        { "ascii and zero", std::string ("a\0b", 3) },
        { "two bytes, first and last", "\xc2\x80 \xdf\xbf" },
        { "three bytes, first and last", "\xe0\xa0\x80 \xef\xbf\xbf" },
        { "around the surrogates", "\xed\x9f\xbf \xee\x80\x80" },
        { "four bytes, first and last", "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf" },
        { "accents and scripts", "Caf\xc3\xa9 \xd0\xbc\xd0\xb8\xd1\x80 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb8" },
    };

    for (auto& [what, bytes] : good)
        EXPECT_TRUE (valid (bytes)) << what;

    // Each malformed case must be rejected on its own: overlong forms, surrogates, values above
    // the Unicode range, and sequences cut off or broken.
    const std::pair<const char*, std::string> bad[] = {
        { "lone continuation byte", "a\x80" },
        { "last continuation byte", "\xbf" },
        { "byte that never starts a sequence", "\xfe" },
        { "0xff", "\xff" },
        { "five-byte form", "\xf8\x88\x80\x80\x80" },
        { "overlong zero", "\xc0\x80" },
        { "overlong two bytes", "\xc1\xbf" },
        { "overlong three bytes", "\xe0\x9f\xbf" },
        { "overlong four bytes", "\xf0\x8f\xbf\xbf" },
        { "high surrogate", "\xed\xa0\x80" },
        { "low surrogate", "\xed\xbf\xbf" },
        { "surrogate pair in CESU form", "\xed\xa0\xbd\xed\xb8\x80" },
        { "above U+10FFFF", "\xf4\x90\x80\x80" },
        { "lead byte beyond U+10FFFF", "\xf5\x80\x80\x80" },
        { "two-byte sequence cut by the end", "ab\xc3" },
        { "three-byte sequence cut by the end", "\xe2\x82" },
        { "four-byte sequence cut by the end", "\xf0\x9f\x8e" },
        { "sequence broken by ascii", "\xc3(" },
        { "sequence broken by a lead byte", "\xe2\xc3\xa9" },
    };

    for (auto& [what, bytes] : bad)
        EXPECT_FALSE (valid (bytes)) << what;
}

TEST (OutsideText, BytesBecomeTextUpToTheFirstZeroOnlyWhenValid)
{
    // Conversion stops at the first zero byte, so the invalid byte after it is never checked and
    // the result is "ab".
    EXPECT_EQ (morvane::textFromUTF8Bytes ("ab\0\xff", 4), juce::String ("ab"));
    EXPECT_EQ (morvane::textFromUTF8Bytes ("\xc3\xa9t\xc3\xa9", 5), utf8 ("\xc3\xa9t\xc3\xa9"));
    // A null pointer with zero length gives an empty String, not an empty optional.
    EXPECT_EQ (morvane::textFromUTF8Bytes (nullptr, 0), juce::String());

    // The length counts, not a terminator: a character cut by it is invalid.
    EXPECT_FALSE (morvane::textFromUTF8Bytes ("\xc3\xa9", 1).has_value());
    // A continuation byte with no lead empties the whole result rather than dropping that one
    // byte.
    EXPECT_FALSE (morvane::textFromUTF8Bytes ("a\x80", 2).has_value());
}

TEST (OutsideText, FilesAreReadAsUTF8OrAsUTF16AfterAByteOrderMark)
{
    vtest::ScopedDataHome home;
    const auto file = home.folder.getChildFile ("text.txt");

    // Each call overwrites the same file with the given bytes and reads it back, filling error on
    // failure.
    const auto read = [&] (const std::string& bytes, juce::String& error)
    {
        vtest::replaceWithData (file, bytes.data(), bytes.size());
        return morvane::readTextFile (file, error);
    };

    // A UTF-8 byte order mark is dropped and text after a zero byte ignored; UTF-16 is taken only
    // after its leading mark, in either byte order, with a surrogate pair decoded into one
    // character.
    const std::pair<std::string, const char*> readable[] = {
        { "<a n=\"\xc3\xa9\xf0\x9f\x8e\xb8\"/>", "<a n=\"\xc3\xa9\xf0\x9f\x8e\xb8\"/>" },
        { "\xef\xbb\xbf<a/>", "<a/>" },
        { std::string ("<a/>\0trailing", 13), "<a/>" },
        { std::string ("\xff\xfe<\0\xe9\0\x3c\xd8\xb8\xdf", 10), "<\xc3\xa9\xf0\x9f\x8e\xb8" },   // little-endian, a pair
        { std::string ("\xfe\xff\0<\0\xe9\xd8\x3c\xdf\xb8", 10), "<\xc3\xa9\xf0\x9f\x8e\xb8" },   // big-endian
    };

    for (auto& [bytes, expected] : readable)
    {
        juce::String error;
        // The error is streamed so a failing read shows its reason beside the mismatch.
        EXPECT_EQ (read (bytes, error), utf8 (expected)) << error;
    }

    // Each case must return no text and set this exact error, telling bad UTF-8 apart from bad
    // UTF-16; a leading mark does not excuse bad bytes after it.
    const std::pair<std::string, const char*> unreadable[] = {
        { "caf\xe9", "file is not valid UTF-8 text" },                      // Latin-1, not UTF-8
        { "<a n=\"\xc0\xbc\"/>", "file is not valid UTF-8 text" },
        { "\xef\xbb\xbf\xed\xa0\x80", "file is not valid UTF-8 text" },
        { std::string ("\xff\xfe<\0\x00\xd8", 6), "file is not valid UTF-16 text" },       // a pair cut short
        { std::string ("\xff\xfe\x00\xdc<\0", 6), "file is not valid UTF-16 text" },       // a lone low half
        { std::string ("\xff\xfe\x00\xd8<\0", 6), "file is not valid UTF-16 text" },       // high half, no low
        { std::string ("\xfe\xff\0<\0", 5), "file is not valid UTF-16 text" },             // odd length
    };

    for (auto& [bytes, message] : unreadable)
    {
        juce::String error;
        EXPECT_FALSE (read (bytes, error).has_value()) << message;
        EXPECT_EQ (error, message);
    }

    juce::String error;
    // A file that does not exist gets its own error rather than an encoding one.
    EXPECT_FALSE (morvane::readTextFile (home.folder.getChildFile ("missing.txt"), error).has_value());
    EXPECT_EQ (error, "file not found");
}

TEST (OutsideText, DocumentsTheReaderCannotSurviveAreRefusedBeforeItRuns)
{
    const auto repeated = [] (const char* s, int n) { return juce::String::repeatedString (s, n); };

    // Each document must be refused with its exact message; 300 levels of nesting are refused,
    // while the next test accepts 200.
    const std::pair<juce::String, const char*> refused[] = {
        { "<P>" + repeated ("<a>", 300), "elements nested too deeply" },
        // Marks the reader takes differently from a plain scan must not hide the nesting.
        { "<P><a \"" + repeated ("<a>", 300) + "\"", "elements nested too deeply" },
        { "<P><q><!x" + repeated ("<a>", 300), "elements nested too deeply" },
        { "<P>&" + repeated ("<a>", 300) + ";", "elements nested too deeply" },
        { "<!DOCTYPE a [<!ENTITY x \"&?x;\">]><P n=\"&x;\"/>", "entity declarations are not accepted" },
        { "<!doctype a [<!entity x \"<a>\">]><P>&x;</P>", "entity declarations are not accepted" },
        { "<P n=\"&#x", "character reference cut by the end of the text" },
        { "<P n=\"&#x1F3B8", "character reference cut by the end of the text" },
        { "<P>&<b n=\"&#x;</P>", "character reference cut by the end of the text" },
        { "<P><?pi?>text</P>", "processing instruction the reader cannot get past" },
        { "<P><a>x</a>  <?pi?>\ntext</P>", "processing instruction the reader cannot get past" },
        { "<P n=\"&#xD800;\"/>", "character reference to a value that is not a character" },
        { "<P n=\"&#x110000;\"/>", "character reference to a value that is not a character" },
        { "<P>&#x200000;</P>", "character reference to a value that is not a character" },
        { "<P n=\"&#99999999999;\"/>", "character reference to a value that is not a character" },
    };

    for (auto& [text, message] : refused)
    {
        // A refused document gives a null element along with the error, so the JUCE reader never
        // sees it.
        const auto parsed = morvane::parseXmlText (text);
        EXPECT_EQ (parsed.element, nullptr) << message;
        EXPECT_EQ (parsed.error, message) << text.substring (0, 60);
    }

    // Text that a string holds in broken form (made without a check) is refused too.
    const std::string broken = "<P n=\"\xed\xa0\x80\"/>";
    // The two-pointer constructor copies the range with no validation, so the string holds bytes
    // that are not valid UTF-8.
    juce::String unchecked (juce::CharPointer_UTF8 (broken.data()), juce::CharPointer_UTF8 (broken.data() + broken.size()));
    EXPECT_EQ (morvane::parseXmlText (unchecked).error, "text is not valid UTF-8");
}

TEST (OutsideText, EverythingElseIsReadExactlyAsTheReaderReadsIt)
{
    const juce::String accepted[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PluginState preset=\"A &amp; B\" dfee=\"0.5\"><SeqPreset Seq=\"\"/></PluginState>",
        "<P>" + juce::String::repeatedString ("<a>", 200) + "x" + juce::String::repeatedString ("</a>", 200) + "</P>",
        utf8 ("<P n=\"Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\" m=\"&#x1F3B8;&#233;&#0;\"/>"),
        "<P n=\"&unknown;\">&other; text</P>",       // unknown entities stay as names
        "<P>&<b/>;</P>",                             // an entity that looks like markup is read as markup
        "<!DOCTYPE P><P><!-- c --><![CDATA[<x>]]><?pi?></P>",
        "<P x=><a/></P>",                            // lenient forms the reader takes as they are
        "<P><a \"></a></P>",                         // ...or fails on, in the same way
        "<P n=\"&#x41\"/>",
    };

    for (auto& text : accepted)
    {
        // Accepted text must succeed or fail exactly as juce::parseXML does, and on success give
        // an equivalent tree.
        const auto ours = morvane::parseXmlText (text);
        const auto juces = juce::parseXML (text);
        ASSERT_EQ (ours.element != nullptr, juces != nullptr) << text << ": " << ours.error;

        if (juces != nullptr)
        {
            // Passing false makes attribute order count, so the attributes must come out in the
            // same order too.
            EXPECT_TRUE (ours.element->isEquivalentTo (juces.get(), false)) << text;
        }
    }

    // The three character references in m are decoded; the expected value shows the zero reference
    // adds nothing.
    const auto parsed = morvane::parseXmlText (accepted[2]);
    EXPECT_EQ (parsed.element->getStringAttribute ("m"), utf8 ("\xf0\x9f\x8e\xb8\xc3\xa9"));
}

TEST (OutsideText, NumbersAreReadAsJuceReadsThemWithoutItsOverflows)
{
    // Each text, including leading space, trailing letters, empty input and a bare sign, must read
    // to the same double as JUCE's getDoubleValue.
    const char* ordinary[] = {
        "0.6666666865348816", "0.0", "1.0", "1", "-12.5e3", " 42abc", "+7", ".5", "-0", "-0.0", "1e",
        "2.5E-3", "123456789012345678901234", "0.0000000000000000000001234", "1e308", "1e-307",
        "1e-309", "007", "abc", "", "-", "2147483647", "-2147483647", "4294967297",
    };

    for (auto* text : ordinary)
    {
        const juce::String s (text);
        EXPECT_EQ (morvane::readDouble (s), s.getDoubleValue()) << text;

        // JUCE wraps integers that do not fit; within int both agree.
        if (std::abs (s.getLargeIntValue()) <= std::numeric_limits<int>::max())
        {
            EXPECT_EQ (morvane::readInt (s), s.getIntValue()) << text;
        }
    }

    // readDouble also reads nan and a signed INF spelling.
    EXPECT_TRUE (std::isnan (morvane::readDouble ("nan")));
    EXPECT_EQ (morvane::readDouble ("-INF"), -std::numeric_limits<double>::infinity());

    constexpr auto inf = std::numeric_limits<double>::infinity();
    // Exponents and digit runs far beyond double's range give infinity of the right sign, and ones
    // far below give zero.
    const std::pair<juce::String, double> beyond[] = {
        { "1e99999999999", inf },
        { "-1e99999999999", -inf },
        { "1e-99999999999", 0.0 },
        { juce::String::repeatedString ("9", 2000), inf },
        { "0." + juce::String::repeatedString ("0", 2000) + "1", 0.0 },
    };

    for (auto& [text, expected] : beyond)
        EXPECT_EQ (morvane::readDouble (text), expected) << text.substring (0, 40);

    // readInt clamps rather than wraps: above int's maximum gives the maximum, below the minimum
    // gives the minimum, and -2147483648 itself fits exactly.
    EXPECT_EQ (morvane::readInt ("2147483648"), std::numeric_limits<int>::max());
    EXPECT_EQ (morvane::readInt ("99999999999999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ (morvane::readInt ("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ (morvane::readInt ("-99999999999"), std::numeric_limits<int>::min());
    // readFloat gives infinity for values beyond float's range even when they fit a double.
    EXPECT_EQ (morvane::readFloat ("1e300"), std::numeric_limits<float>::infinity());
    EXPECT_EQ (morvane::readFloat ("-1e300"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (morvane::readFloat ("0.25"), 0.25f);

    juce::XmlElement e ("E");
    e.setAttribute ("n", "-2147483648");
    // intAttribute reads through the same clamped parse and returns the fallback for a missing
    // attribute.
    EXPECT_EQ (morvane::intAttribute (e, "n", 5), std::numeric_limits<int>::min());
    EXPECT_EQ (morvane::intAttribute (e, "missing", 5), 5);
    EXPECT_EQ (morvane::doubleAttribute (e, "missing", 0.5), 0.5);
}

TEST (OutsideText, StateNumbersBeyondWhatCanBeKeptFallBack)
{
    vtest::ScopedDataHome home;
    vtest::StateTestProcessor p;
    p.addProductLikeParameters();
    auto& seq = p.pluginState.sequencerSteps;
    // A known speed set beforehand shows whether the loaded value replaces it.
    seq.speed = 2.5;

    // Every number here lies beyond what its field can hold, or is not a number.
    const auto xml = vtest::parse ("<PluginState PresetVersion=\"-99999999999\" dfee=\"1e300\" dmix=\"1e999999999999\">"
                                   "<SeqPreset Version=\"2\" Seq=\"1,2,1e300,1\" Speed=\"nan\" Steps=\"99999999999\"/></PluginState>");
    p.pluginState.updateStateFromXML (xml.get());

    // A version below int's range clamps to int's minimum.
    EXPECT_EQ (p.pluginState.loadedPresetVersion, std::numeric_limits<int>::min());
    // Beyond float's range a value is not finite: the parameter takes its default.
    EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), p.parameter ("dfee").getDefaultValue());
    EXPECT_FLOAT_EQ (p.parameter ("dmix").getValue(), p.parameter ("dmix").getDefaultValue());
    // A speed that is not a number could not be written again: it counts as absent.
    EXPECT_EQ (seq.speed, 2.5);
    // A step count beyond int clamps to its maximum.
    EXPECT_EQ (seq.numSteps, std::numeric_limits<int>::max());
    ASSERT_EQ (seq.steps.size(), 1);
    // The kept step value is float infinity, not a fallback.
    EXPECT_EQ (seq.steps[0]->value, std::numeric_limits<float>::infinity());

    std::unique_ptr<juce::XmlElement> saved (p.pluginState.convertStateToXml());
    // Saving writes the kept speed, so the not-a-number never reaches the saved state.
    EXPECT_EQ (saved->getChildByName ("SeqPreset")->getStringAttribute ("Speed"), "2.5");
}

// A parsed document holds its read's turn, which only the thread that took it may give back: the
// result cannot be copied or moved to another, nor its element taken out of it.
static_assert (! std::is_copy_constructible_v<morvane::ParsedXml> && ! std::is_move_constructible_v<morvane::ParsedXml>);
static_assert (! std::is_copy_assignable_v<morvane::ParsedXml> && ! std::is_move_assignable_v<morvane::ParsedXml>);
static_assert (std::is_const_v<decltype (morvane::ParsedXml::element)>);
