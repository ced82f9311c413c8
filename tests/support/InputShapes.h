// Documents of a chosen size and shape, as a preset file, "Settings.txt" or a host state could
// hold them: the worst cases for a reader (many attributes on one element, many elements, long
// names, references, unknown entities, texts and CDATA sections, the sequencer steps, the optional
// state sections with as many entries as fit, nesting at the depth limit) and a plain document of
// the same size to measure them against. And runs of many documents, each full of names of its
// own, as a project of many instances or a folder of presets could hold them.
//
//   for (auto& shape : vtest::inputShapes())
//       auto text = shape.make (256 * 1024);   // at most 256 KiB, within a few bytes of it
//   for (auto& run : vtest::documentRuns())
//       auto text = run.make (7);              // the eighth document of the run
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vtest
{
struct InputShape
{
    const char* name;
    std::function<std::string (size_t bytes)> make;
    // Why a reader of ours refuses the shape made at the limit of a file (1 MiB); none when it
    // reads it.
    const char* refusal = nullptr;
};

namespace shapes
{
// The part of a state document around whatever a shape adds: the declaration, the root with
// its preset identity and one parameter, the sequencer child, and the root's end.
struct Frame
{
    std::string rootAttributes, steps, sequencerAttributes, children;

    std::string text() const
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<PluginState preset=\"Shape\" bank=\"Bench\" PresetVersion=\"0\" dmix=\"0.5\""
             + rootAttributes + ">\r\n  <SeqPreset Version=\"2\" Seq=\"" + steps + "\" Speed=\"0.0\" Steps=\"16\""
               " ArpMode=\"0\" Name=\"---\" Human=\"0\"" + sequencerAttributes + "/>\r\n" + children
             + "</PluginState>\r\n";
    }
};

inline std::string number (size_t i)
{
    char digits[32];
    std::snprintf (digits, sizeof (digits), "%07zu", i);
    return digits;
}

// Names counted down, so that each new name sorts before every earlier one.
inline std::string countdownName (const char* stem, size_t i)
{
    return stem + number (9999999 - i);
}

// before, then unit (0), unit (1), ... as many as fit, then after, all in one part of the frame,
// the whole document within bytes.
inline std::string fill (size_t bytes, std::string Frame::* part, const std::string& before,
                         const std::function<std::string (size_t)>& unit, const std::string& after = {})
{
    Frame frame;
    frame.*part = before + after;
    auto used = frame.text().size();
    std::string middle;

    for (size_t i = 0;; ++i)
    {
        const auto next = unit (i);

        if (used + next.size() > bytes)
            break;

        middle += next;
        used += next.size();
    }

    frame.*part = before + middle + after;
    return frame.text();
}

// One character repeated as far as fits.
inline std::string run (size_t bytes, std::string Frame::* part, const std::string& before, char c,
                        const std::string& after = {})
{
    Frame frame;
    frame.*part = before + after;
    const auto used = frame.text().size();
    frame.*part = before + std::string (bytes > used ? bytes - used : 0, c) + after;
    return frame.text();
}

// A list "t,t,t" as long as fits.
inline std::string list (size_t bytes, std::string Frame::* part, const std::string& before,
                         const std::string& token, const std::string& after = {})
{
    return fill (bytes, part, before, [token] (size_t i) { return i == 0 ? token : "," + token; }, after);
}

// JUCE's base-64 form of a block of bytes as long as fits: "<bytes>.<characters>".
inline std::string base64 (size_t bytes, std::string Frame::* part, const std::string& before, const std::string& after)
{
    Frame frame;
    frame.*part = before + "0000000." + after;
    const auto used = frame.text().size();
    const auto room = bytes > used ? bytes - used : 0;
    auto characters = room - room % 4;
    const auto countOf = [&characters]
    {
        auto count = std::to_string (characters * 6 / 8);
        return count.size() < 7 ? std::string (7 - count.size(), '0') + count : count;
    };

    // A count of more than seven digits takes room from the characters.
    while (characters >= 4 && countOf().size() - 7 > room - characters)
        characters -= 4;

    frame.*part = before + countOf() + "." + std::string (characters, 'A') + after;
    return frame.text();
}

// The deepest chain of elements below the root that a reader is to accept.
constexpr int nestingBelowRoot = 255;

// Attributes that fill a state up to the 4096 elements and attributes a reader takes.
constexpr size_t namesInAState = 13;   // the frame's elements and attributes
constexpr size_t namesPerDocument = 4096 - namesInAState;

constexpr const char* tooManyNodes = "more than 4096 elements, attributes and texts";
constexpr const char* tooManyUnknownEntities = "more than 4096 references to unknown entities";
constexpr const char* longNames = "element and attribute names longer than 262144 bytes in all";
constexpr const char* tooManyTextReferences = "more than 65536 references in text";
} // namespace shapes

inline const std::vector<InputShape>& inputShapes()
{
    using namespace shapes;
    using F = Frame;

    static const std::vector<InputShape> all {
        { "plain",              [] (size_t b) { return run (b, &F::rootAttributes, " Notes=\"", 'a', "\""); } },
        { "root attributes",    [] (size_t b) { return fill (b, &F::rootAttributes, "", [] (size_t i) { return " " + countdownName ("a", i) + "=\"0\""; }); }, tooManyNodes },
        { "child attributes",   [] (size_t b) { return fill (b, &F::sequencerAttributes, "", [] (size_t i) { return " " + countdownName ("a", i) + "=\"0\""; }); }, tooManyNodes },
        { "repeated attribute", [] (size_t b) { return fill (b, &F::rootAttributes, "", [] (size_t) { return std::string (" dmix=\"0\""); }); }, tooManyNodes },
        { "elements",           [] (size_t b) { return fill (b, &F::children, "", [] (size_t) { return std::string ("<e/>"); }); }, tooManyNodes },
        { "element names",      [] (size_t b) { return fill (b, &F::children, "", [] (size_t i) { return "<" + countdownName ("e", i) + "/>"; }); }, tooManyNodes },
        { "long name",          [] (size_t b) { return run (b, &F::rootAttributes, " n", 'n', "=\"0\""); }, longNames },
        { "long names alike",   [] (size_t b) {
              // As many attributes as a reader takes, their names alike up to their last digits
              // and as long as a reader takes in all (256 KiB): JUCE's pool compares each new name
              // with others up to its end. A plain value fills the rest.
              Frame frame;
              frame.rootAttributes = " Notes=\"\"";
              const auto base = frame.text().size();
              const auto count = namesPerDocument - 1;
              const auto length = std::min<size_t> (64, b > base + 12 * count ? (b - base) / count - 5 : 7);
              const std::string stem (length - 7, 'n');
              std::string attributes;
              for (size_t i = 0; i < count; ++i)
                  attributes += " " + stem + number (i) + "=\"0\"";
              const auto padding = b > base + attributes.size() ? b - base - attributes.size() : 0;
              frame.rootAttributes = attributes + " Notes=\"" + std::string (padding, 'a') + "\"";
              return frame.text(); } },
        { "long text",          [] (size_t b) { return run (b, &F::children, "", 't', "\r\n"); } },
        { "references",         [] (size_t b) { return fill (b, &F::children, "", [] (size_t i) { return std::string (i % 2 == 0 ? "&amp;" : "&#x41;"); }); },
          tooManyTextReferences },
        { "short references",   [] (size_t b) {
              // As many of the shortest references as a reader takes in text, then plain text.
              Frame frame;
              const auto room = b > frame.text().size() + 2 ? b - frame.text().size() - 2 : 0;
              const auto references = std::min<size_t> (65536, room / 4);
              std::string text;
              for (size_t i = 0; i < references; ++i)
                  text += "&lt;";
              frame.children = text + std::string (room - 4 * references, 't') + "\r\n";
              return frame.text(); } },
        { "unknown entities",   [] (size_t b) { return fill (b, &F::children, "", [] (size_t) { return std::string ("&u;"); }); }, tooManyUnknownEntities },
        { "text with CDATA",    [] (size_t b) { return fill (b, &F::children, "", [] (size_t) { return std::string ("t<![CDATA[c]]>"); }); }, tooManyNodes },
        { "CDATA",              [] (size_t b) { return fill (b, &F::children, "", [] (size_t) { return std::string ("<![CDATA[c]]>"); }); }, tooManyNodes },
        { "value references",   [] (size_t b) { return fill (b, &F::rootAttributes, " Notes=\"", [] (size_t i) { return std::string (i % 2 == 0 ? "&amp;" : "&#x41;"); }, "\""); }, "too many references in attribute values for their length" },
        { "sequencer steps",    [] (size_t b) { return list (b, &F::steps, "", "0,0,0,0"); } },
        { "sample",             [] (size_t b) { return base64 (b, &F::children, "<Sample FileName=\"s.wav\" Length=\"99999999\" AudioBuffer=\"", "\"/>"); } },
        { "envelope",           [] (size_t b) { return list (b, &F::children, "<Env1 Mode=\"1\" amps=\"1\" times=\"", "0.5", "\"/>"); } },
        { "rack order",         [] (size_t b) { return list (b, &F::rootAttributes, " Rack=\"", "3", "\""); } },
        { "table",              [] (size_t b) { return base64 (b, &F::children, "<Table1 size=\"99999999\" name=\"t\" wavetable=\"", "\"/>"); } },
        { "float array",        [] (size_t b) { return list (b, &F::rootAttributes, " Floats=\"", "50", "\""); } },
        { "float-array group",  [] (size_t b) { return fill (b, &F::children, "<Group size=\"99999999\"", [] (size_t i) { return " Group" + std::to_string (i) + "=\"0.5\""; }, "/>"); }, tooManyNodes },
        { "matrix",             [] (size_t b) {
              return fill (b, &F::children, "<Matrix", [] (size_t i) {
                  const auto row = " Row" + std::to_string (i);
                  return row + "source=\"1\"" + row + "sourceName=\"LFO\"" + row + "dest=\"2\"" + row + "destName=\"Cut\""
                       + row + "enabled=\"1\"" + row + "modAmt=\"0.5\"" + row + "index=\"" + std::to_string (i) + "\""; }, "/>"); },
          tooManyNodes },
        { "document type",      [] (size_t b) {
              // Declarations the reader would search once for each unknown entity below.
              auto text = fill (b / 2, &F::children, "", [] (size_t) { return std::string ("&u;"); });
              std::string declarations;
              while (declarations.size() + text.size() + 40 < b)
                  declarations += "d ";
              return text.insert (text.find ("<PluginState"), "<!DOCTYPE PluginState [" + declarations + "]>\r\n"); },
          "declarations in the document type are not accepted" },
        { "document type tokens", [] (size_t b) {
              // No declarations, but the reader splits the whole document type into tokens once
              // it meets an entity it does not know.
              Frame frame;
              frame.children = "&u;";
              auto text = frame.text();
              std::string tokens;
              while (tokens.size() + text.size() + 40 < b)
                  tokens += " d";
              return text.insert (text.find ("<PluginState"), "<!DOCTYPE PluginState" + tokens + ">\r\n"); },
          "document type longer than 4096 bytes" },
        { "open end tag",       [] (size_t b) {
              // Nothing after it closes anything: the reader looks for the '>' to the end of
              // the text once for every element still open.
              std::string chain;
              for (int i = 0; i < nestingBelowRoot; ++i) chain += "<n>";
              auto text = run (b, &F::children, chain + "</", 'x');
              return text.erase (text.rfind ("</PluginState>")); },
          "end tag without its closing '>'" },
        { "nesting",            [] (size_t b) {
              std::string chain;
              for (int i = 0; i < nestingBelowRoot; ++i) chain += "<n>";
              for (int i = 0; i < nestingBelowRoot; ++i) chain += "</n>";
              return fill (b, &F::children, "", [chain] (size_t) { return chain; }); },
          tooManyNodes },
    };
    return all;
}
} // namespace vtest

namespace vtest
{
// A run of documents, each a state whose root holds as many attributes as the reader takes
// (4096 elements and attributes in all), made for its place in the run.
struct DocumentRun
{
    const char* name;
    std::function<std::string (size_t index)> make;
};

namespace shapes
{
inline std::string manyNames (const std::function<std::string (size_t)>& name)
{
    Frame frame;

    for (size_t i = 0; i < namesPerDocument; ++i)
        frame.rootAttributes += " " + name (i) + "=\"0\"";

    return frame.text();
}

// Eight letters, a different name for every place in every run, scattered over the alphabet:
// places are mapped one to one onto the 26^8 names by a multiplier prime to 26.
inline std::string randomName (size_t index, size_t i)
{
    constexpr unsigned long long names = 208827064576ull;   // 26^8
    auto value = ((unsigned long long) (index * namesPerDocument + i) * 2654435761ull + 12345ull) % names;
    std::string name (8, 'a');

    for (auto& c : name)
    {
        c = (char) ('a' + value % 26);
        value /= 26;
    }

    return name;
}
} // namespace shapes

inline const std::vector<DocumentRun>& documentRuns()
{
    using namespace shapes;

    static const std::vector<DocumentRun> all {
        // The same names in every document: what the others are measured against.
        { "shared names",     [] (size_t) { return manyNames ([] (size_t i) { return "s" + number (i); }); } },
        { "random names",     [] (size_t index) { return manyNames ([index] (size_t i) { return randomName (index, i); }); } },
        // Each document's names sort before every name of the documents before it.
        { "names sorted to the front", [] (size_t index) {
              return manyNames ([index] (size_t i) { return countdownName ("f", index * namesPerDocument + i); }); } },
    };
    return all;
}

// The document as the host state the plug-in writes: "VC2!", the text's length (32 bits, little-
// endian), the text and a zero byte.
inline std::string hostState (const std::string& text)
{
    std::string blob ("VC2!");

    for (int shift = 0; shift < 32; shift += 8)
        blob += (char) ((text.size() >> shift) & 0xff);

    return blob + text + '\0';
}

inline const InputShape& inputShape (const std::string& name)
{
    for (const auto& shape : inputShapes())
        if (name == shape.name)
            return shape;

    throw std::invalid_argument ("no input shape named " + name);
}

inline const DocumentRun& documentRun (const std::string& name)
{
    for (const auto& run : documentRuns())
        if (name == run.name)
            return run;

    throw std::invalid_argument ("no document run named " + name);
}
} // namespace vtest
