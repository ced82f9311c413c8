// What a restore keeps must save to a preset file that the reader takes again: texts measured as
// they are written, and each entry and section charged for what it writes, whatever came before.

#include <gtest/gtest.h>

#include "FileWriter.h"
#include "SaveBudget.h"
#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "XmlText.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

using vtest::StateTestProcessor;

namespace
{
constexpr size_t readerLimit = 1024 * 1024;

// The product-like parameters and a text, with preset folders in a data folder of its own.
struct SavingProcessor : public StateTestProcessor
{
    SavingProcessor()
    {
        pluginState.setUpPresetFolders ("Vantrel", "vtrl");
        addProductLikeParameters();
        pluginState.addStringParameter ("Note", "none");
    }

    juce::File presets() const { return pluginState.presetsFolder; }
};

// A processor that also holds a sample slot, restored before everything else.
struct SampleProcessor : public SavingProcessor
{
    SampleProcessor() { pluginState.sampleSlots.add (&slot); }
    ~SampleProcessor() override { pluginState.sampleSlots.clear(); }

    SampleSlot slot { "Osc1" };
};

// A table loaded from a file keeps the file's path within its folder (an empty path names the
// folder, where there is no table to load).
struct PathTable : public TableSlot
{
    using TableSlot::TableSlot;

    void loadFile (const juce::File& file, bool) override
    {
        if (file != folder)
            filePath = file.getRelativePathFrom (folder);
    }

    void setTable (const float* values, int count) override { table.clearQuick(); table.addArray (values, count); }
    juce::File folder;
};

// One object of every section kind besides the sample, the parameters and the text.
struct AllKindsProcessor : public SampleProcessor
{
    AllKindsProcessor()
    {
        auto& s = pluginState;
        s.envelopeStages.add (new morvane::EnvelopeStages ("Env1", 8));
        s.rackOrders.add (new morvane::EffectRackOrder ("FxOrder", 4));
        s.tableSlots.add (new PathTable ("Wave"))->embedded = true;
        static_cast<PathTable*> (s.tableSlots.add (new PathTable ("Lfo")))->folder = s.dataFolder.getChildFile ("Expansions");
        s.floatArrays.add (new morvane::FloatArrayParameter ("Mix", 3, false));
        s.floatArrays.add (new morvane::FloatArrayParameter ("Tune", 2, true));
        s.floatArrayGroups.add (new FloatArrayGroup ("Shapes", 100));
        s.modulationMatrixState = std::make_unique<morvane::ModulationMatrixState> (
            *this, juce::StringArray ("---", "LFO"), juce::StringArray ("---", "Cutoff"), 16);
    }
};

juce::String savedValues (StateTestProcessor& p)
{
    std::unique_ptr<juce::XmlElement> xml (p.pluginState.convertStateToXml());
    xml->removeAttribute ("preset");
    xml->removeAttribute ("bank");
    return vtest::singleLine (*xml);
}

// Saves a's state as SAVE writes it and loads that file into b: the file must be within the
// reader's limit and b must then hold what a holds (the name and bank come from the file's own).
// Gives the file's size.
size_t expectSavedFileLoadsAgain (SavingProcessor& a, SavingProcessor& b)
{
    const auto saved = b.presets().getChildFile ("Saved.vtrl");
    std::unique_ptr<juce::XmlElement> xml (a.pluginState.convertStateToXml());
    EXPECT_TRUE (morvane::platform::writeXmlFile (*xml, saved));
    const auto size = (size_t) saved.getSize();
    EXPECT_LE (size, readerLimit);
    EXPECT_TRUE (b.pluginState.loadPreset (saved)) << morvane::parseXmlFile (saved).error;

    // Compared whole, shown around the first difference: the values run to a megabyte.
    const auto held = savedValues (b).toStdString(), wanted = savedValues (a).toStdString();
    const auto at = (size_t) (std::mismatch (held.begin(), held.end(), wanted.begin(), wanted.end()).first - held.begin());
    const auto from = at > 200 ? at - 200 : 0;
    EXPECT_TRUE (held == wanted) << held.substr (from, 300) << "\n  instead of\n" << wanted.substr (from, 300);
    return size;
}

juce::File write (const juce::File& file, const std::string& text)
{
    EXPECT_TRUE (vtest::replaceWithData (file, text.data(), text.size()));
    return file;
}

std::string repeated (const std::string& item, size_t count, const char* separator = "")
{
    std::string text;

    for (size_t i = 0; i < count; ++i)
        text += (i > 0 ? separator : "") + item;

    return text;
}

std::string presetText (const std::string& rootAttributes, const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginState PresetVersion=\"0\"" + rootAttributes + ">"
         + children + "</PluginState>\n";
}
} // namespace

TEST (SaveBudget, ACutDownSampleLeavesNoRoomToWhatIsRestoredAfterIt)
{
    // A sample too long to be written back whole, and steps after it. The sample takes the room
    // there is to the byte, whatever its name's length leaves: a frame is written in 10 2/3
    // characters, so these lengths meet every way the room can end within one.
    const auto sample = vtest::silentSampleText (300000);
    const auto steps = repeated ("0,0,0,0", 25000, ",");

    for (int nameLength = 1; nameLength <= 16; ++nameLength)
    {
        SCOPED_TRACE (nameLength);
        vtest::ScopedDataHome home;
        SampleProcessor a, b;
        const auto text = presetText ("", "<Osc1 FileName=\"" + std::string ((size_t) nameLength, 'k') + "\" Length=\"300000\" AudioBuffer=\""
                                          + sample + "\"/><SeqPreset Version=\"2\" Seq=\"" + steps + "\"/>");
        ASSERT_LE (text.size(), readerLimit);
        ASSERT_TRUE (a.pluginState.loadPreset (write (a.presets().getChildFile ("In.vtrl"), text)));
        ASSERT_NE (a.slot.buffer, nullptr);
        EXPECT_LT (a.slot.length, 300000);
        EXPECT_TRUE (a.pluginState.sequencerSteps.steps.isEmpty());
        expectSavedFileLoadsAgain (a, b);
    }
}

TEST (SaveBudget, TextIsMeasuredAsTheWriterWritesIt)
{
    // Each character as JUCE writes it in an attribute value: itself, a named escape or "&#N;".
    juce::StringArray texts;

    for (juce::juce_wchar c = 1; c < 128; ++c)
        texts.add (juce::String::charToString (c));

    for (auto c : { 0x80, 0xa0, 0xe9, 0x7ff, 0x800, 0x65e5, 0xfffd, 0xffff, 0x10000, 0x1f600, 0x10ffff })
        texts.add (juce::String::charToString ((juce::juce_wchar) c));

    texts.add (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac & \"<\t>\"\r\n"));

    for (const auto& text : texts)
    {
        juce::XmlElement element ("E");
        element.setAttribute ("v", text);
        const auto written = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        EXPECT_EQ (morvane::SaveBudget::writtenLength (text), (size_t) written.getNumBytesAsUTF8() - 9)
            << "U+" << juce::String::toHexString ((int) text[0]);
    }
}

TEST (SaveBudget, TextsAndStepsThatGrowWhenWrittenSaveWithinTheLimit)
{
    // Each is written longer than it was read: a preset name and bank beyond ASCII (each character
    // written "&#N;"; they have room of their own, and a host restore keeps them) beside a text
    // that takes all the rest, and steps whose signs and decimals the file gains.
    const auto steps = [] (const char* step, size_t count)
    {
        return presetText ("", "<SeqPreset Version=\"2\" Seq=\"" + repeated (step, count, ",") + "\"/>");
    };

    const std::pair<const char*, std::string> cases[] {
        { "name and bank beyond ASCII",
          presetText (" preset=\"" + repeated ("\xc3\xa9", 3000) + "\" bank=\"" + repeated ("\xf0\x9f\x98\x80", 3000)
                      + "\" Note=\"" + std::string (1100000, 'a') + "\"", "") },
        { "negative steps", steps ("-1,-1,0,0", 100000) },
        { "negative step values", steps ("0,0,-1,0", 110000) },
    };

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        vtest::ScopedDataHome home;
        SavingProcessor a, b;
        a.pluginState.updateStateFromXML (vtest::parse (text).get());

        // Cut down, but not to nothing.
        const auto& s = a.pluginState;
        EXPECT_GT (s.presetName.length() + s.stringParameters[0]->value.length() + s.sequencerSteps.steps.size(), 50000);
        expectSavedFileLoadsAgain (a, b);
    }
}

TEST (SaveBudget, TheLargestStateOfEachKindSavesWithinTheLimit)
{
    // Every number the state writes at its widest text, the preset name and bank at their
    // longest once written, and one part at a time given more than there is room for. What is
    // kept fills the file to within a few attributes' layout: the room set aside for the rest is
    // what the rest takes.
    const std::string lowest ("-2147483648"), widestFloat ("-1.23457e-38");
    const auto list = [] (const std::string& item, size_t count) { return repeated (item, count, ","); };

    const auto widest = [&] (const std::function<void (juce::XmlElement&)>& fill)
    {
        auto state = std::make_unique<juce::XmlElement> ("PluginState");
        state->setAttribute ("preset", repeated ("\xc3\xa9", 3000));
        state->setAttribute ("bank", repeated ("\xf0\x9f\x98\x80", 3000));
        state->setAttribute ("PresetVersion", 0);

        for (auto* id : { "dspe", "dfee", "dmix", "wetOn", "bypass" })
            state->setAttribute (id, "0.00001234567");

        state->setAttribute ("FxOrder", list (lowest, 4));
        state->setAttribute ("Lfo", "Lfos/Slow.lfo");
        state->setAttribute ("Mix", list (lowest, 3));
        state->setAttribute ("Tune", list (widestFloat, 2));

        auto* env = state->createNewChildElement ("Env1");
        for (auto* number : { "LoopStart", "LoopEnd", "Polarity", "Mode", "Grid", "Trigger", "Source" })
            env->setAttribute (number, lowest);
        env->setAttribute ("SustainOn", 1);

        auto* matrix = state->createNewChildElement ("Matrix");
        for (int i = 0; i < 16; ++i)
        {
            const auto row = "Row" + juce::String (i);
            matrix->setAttribute (row + "source", lowest);
            matrix->setAttribute (row + "dest", lowest);
            matrix->setAttribute (row + "enabled", 1);
            matrix->setAttribute (row + "modAmt", "-1.2345678e-30");
        }

        auto* sequencer = state->createNewChildElement ("SeqPreset");
        sequencer->setAttribute ("Version", 2);
        sequencer->setAttribute ("Speed", "-4.9406564584124654e-324");
        sequencer->setAttribute ("Steps", lowest);
        sequencer->setAttribute ("ArpMode", lowest);
        sequencer->setAttribute ("Human", 1);

        fill (*state);
        return state;
    };

    const auto child = [] (juce::XmlElement& state, const char* tag)
    {
        auto* found = state.getChildByName (tag);
        return found != nullptr ? found : state.createNewChildElement (tag);
    };

    const std::pair<const char*, std::function<void (juce::XmlElement&)>> cases[] {
        { "a text", [] (juce::XmlElement& s) { s.setAttribute ("Note", std::string (1100000, 'a')); } },
        { "the sample", [&] (juce::XmlElement& s)
          {
              auto* slot = child (s, "Osc1");
              slot->setAttribute ("FileName", repeated ("\xc3\xa9", 100));
              slot->setAttribute ("LoopStart", lowest);
              slot->setAttribute ("LoopEnd", lowest);
              slot->setAttribute ("Length", 300000);
              slot->setAttribute ("AudioBuffer", vtest::silentSampleText (300000));
          } },
        { "envelope lists", [&] (juce::XmlElement& s)
          {
              child (s, "Env1")->setAttribute ("PresetName", repeated ("\xc3\xa9", 100));
              child (s, "Env1")->setAttribute ("times", list (widestFloat, 100000));
          } },
        { "rack positions", [&] (juce::XmlElement& s) { s.setAttribute ("FxOrder", list (lowest, 100000)); } },
        { "matrix names", [&] (juce::XmlElement& s) { child (s, "Matrix")->setAttribute ("Row1destName", std::string (1100000, 'a')); } },
        { "steps", [&] (juce::XmlElement& s) { child (s, "SeqPreset")->setAttribute ("Seq", list (lowest + "," + lowest + ",-1e38,1", 20000)); } },
        { "embedded table", [&] (juce::XmlElement& s)
          {
              juce::HeapBlock<float> values (300000, true);
              auto* wave = child (s, "Wave");
              wave->setAttribute ("name", repeated ("\xc3\xa9", 100));
              wave->setAttribute ("size", 300000);
              wave->setAttribute ("wavetable", juce::MemoryBlock (values.get(), 300000 * sizeof (float)).toBase64Encoding());
          } },
        { "float-array group", [&] (juce::XmlElement& s)
          {
              auto* group = child (s, "Shapes");
              group->setAttribute ("size", 1000);
              for (int i = 0; i < 1000; ++i)
                  group->setAttribute ("Shapes" + juce::String (i), list (widestFloat, 100));
          } },
    };

    for (const auto& [what, fill] : cases)
    {
        SCOPED_TRACE (what);
        vtest::ScopedDataHome home;
        AllKindsProcessor a, b;
        a.pluginState.updateStateFromXML (widest (fill).get());
        EXPECT_GT (expectSavedFileLoadsAgain (a, b), readerLimit - 4096);
    }
}

TEST (SaveBudget, WhatARestoreLeavesAsItWasSavesWithinTheLimitToo)
{
    // A first restore fills a part; a second leaves that part as it was (its child missing, or
    // data that cannot be read) and gives a text that takes all the room there is.
    const auto filler = presetText (" Note=\"" + std::string (1100000, 'a') + "\"", "");
    const auto sample = vtest::silentSampleText (300000);

    const std::tuple<const char*, std::string, std::string> cases[] {
        { "steps", presetText ("", "<SeqPreset Version=\"2\" Name=\"Arp\" Seq=\"" + repeated ("0,0,0,0", 100000, ",") + "\"/>"), filler },
        // Half the room taken before them: the steps kept are cut, each with its separator.
        { "steps cut short", presetText ("", "<SeqPreset Version=\"2\" Name=\"Arp\" Seq=\"" + repeated ("0,0,0,0", 100000, ",") + "\"/>"),
          presetText (" Note=\"" + std::string (500000, 'a') + "\"", "") },
        { "sample", presetText ("", "<Osc1 Length=\"300000\" AudioBuffer=\"" + sample + "\"/>"),
          presetText (" Note=\"" + std::string (1100000, 'a') + "\"", "<Osc1 AudioBuffer=\"@@@\"/>") },
        { "envelope", presetText ("", "<Env1 times=\"" + repeated ("0.5", 300000, ",") + "\"/>"), filler },
        { "table file", presetText (" Lfo=\"" + repeated (std::string (250, 'p') + "/", 8) + "Slow.lfo\"", ""), filler },
        { "embedded table", presetText ("", "<Wave size=\"300000\" wavetable=\"" + sample + "\"/>"), filler },
        { "float-array group", presetText ("", "<Shapes size=\"3000\" " + [] {
              std::string arrays;
              for (int i = 0; i < 3000; ++i)
                  arrays += " Shapes" + std::to_string (i) + "=\"\"";
              return arrays;
          }() + "/>"), filler },
    };

    for (const auto& [what, first, second] : cases)
    {
        SCOPED_TRACE (what);
        vtest::ScopedDataHome home;
        AllKindsProcessor a, b;
        a.pluginState.updateStateFromXML (vtest::parse (first).get());
        a.pluginState.updateStateFromXML (vtest::parse (second).get());
        expectSavedFileLoadsAgain (a, b);
    }
}

namespace
{
// The bytes of the element as a preset file holds it (the file writer writes it in JUCE's default
// layout: declaration, CR LF line ends, two spaces of indent, attributes wrapped past 60 columns).
size_t writtenSize (const juce::XmlElement& element)
{
    juce::MemoryOutputStream out;
    element.writeTo (out, {});
    return out.getDataSize();
}

// An element whose first attribute passes the wrapping column, so that every later one starts a
// line of its own: the most an attribute's layout takes.
std::unique_ptr<juce::XmlElement> wrapping (const juce::String& tag)
{
    auto element = std::make_unique<juce::XmlElement> (tag);
    element->setAttribute ("pad", juce::String::repeatedString ("x", 70));
    return element;
}

// What one more attribute of this name with an empty value adds to the file, on the root or on
// a child of it.
size_t writtenAttribute (const juce::String& tag, bool inRoot, const juce::String& name)
{
    juce::XmlElement root (inRoot ? tag : juce::String ("PluginState"));
    auto* element = &root;

    if (inRoot)
        root.setAttribute ("pad", juce::String::repeatedString ("x", 70));
    else
        root.addChildElement (element = wrapping (tag).release());

    const auto before = writtenSize (root);
    element->setAttribute (name, juce::String());
    return writtenSize (root) - before;
}

// What one more child of the root with no attributes adds to the file, after a first child.
size_t writtenChild (const juce::String& tag)
{
    juce::XmlElement root ("PluginState");
    root.createNewChildElement ("First");
    const auto before = writtenSize (root);
    root.createNewChildElement (tag);
    return writtenSize (root) - before;
}

// The file of a root with one child that has no attributes, less what the child adds.
size_t writtenDocument (const juce::String& rootTag)
{
    juce::XmlElement root (rootTag);
    root.createNewChildElement ("C");
    return writtenSize (root) - morvane::SaveBudget::childRoom ("C");
}

size_t writtenBase64 (size_t bytes)
{
    juce::HeapBlock<char> data (bytes + 1, true);
    return (size_t) juce::MemoryBlock (data.get(), bytes).toBase64Encoding().getNumBytesAsUTF8();
}
} // namespace

TEST (SaveBudget, EachRoomIsWhatTheWriterWritesToTheByte)
{
    using morvane::SaveBudget;

    struct Room
    {
        juce::String what;
        size_t room, written;
    };

    std::vector<Room> rooms;

    for (const auto& [tag, inRoot, name] : { std::tuple<const char*, bool, const char*> { "PluginState", true, "dmix" },
                                              { "PluginState", true, "Row15modAmt" },
                                              { "SeqPreset", false, "Speed" },
                                              { "Osc1", false, "AudioBuffer" },
                                              { "Env1", false, "a" } })
        rooms.push_back ({ juce::String ("attribute ") + name + " of " + tag, SaveBudget::attributeRoom (tag, inRoot, name),
                           writtenAttribute (tag, inRoot, name) });

    for (auto* tag : { "SeqPreset", "Env1", "M" })
        rooms.push_back ({ juce::String ("child ") + tag, SaveBudget::childRoom (tag), writtenChild (tag) });

    for (auto* tag : { "PluginState", "Settings", "R" })
        rooms.push_back ({ juce::String ("document ") + tag, SaveBudget::documentRoom (tag), writtenDocument (tag) });

    // Every way the last characters can fall within three bytes, and a sample's length.
    for (size_t bytes : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99, 100, 1200044 })
        rooms.push_back ({ "base 64 of " + juce::String ((juce::int64) bytes) + " bytes", SaveBudget::base64Length (bytes),
                           writtenBase64 (bytes) });

    for (const auto& [what, room, written] : rooms)
        EXPECT_EQ (room, written) << what;
}

TEST (SaveBudget, TheLongestNumberTextsAreTheLongestTheStateWrites)
{
    // Numbers written as the state writes them: an int and a double as attributes, a float as
    // the text of a list entry.
    const auto intText = [] (int v) { juce::XmlElement e ("E"); e.setAttribute ("v", v); return e.getStringAttribute ("v"); };
    const auto doubleText = [] (double v) { juce::XmlElement e ("E"); e.setAttribute ("v", v); return e.getStringAttribute ("v"); };
    const auto floatText = [] (float v) { return juce::String (v); };

    size_t longestInt = 0, longestDouble = 0, longestFloat = 0;
    juce::String widestInt, widestDouble, widestFloat;

    const auto measure = [] (const juce::String& text, size_t& longest, juce::String& widest)
    {
        if ((size_t) text.getNumBytesAsUTF8() > longest)
        {
            longest = (size_t) text.getNumBytesAsUTF8();
            widest = text;
        }
    };

    for (auto v : { std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1000000000, -999999999, -1, 0 })
        measure (intText (v), longestInt, widestInt);

    // Every decade, with mantissas of every length, both signs, and the limits of each type.
    for (int exponent = -330; exponent <= 310; ++exponent)
        for (double mantissa : { 1.0, 1.2345678901234567, 4.9406564584124654, 9.999999999999999, 1.5 })
            for (double sign : { 1.0, -1.0 })
            {
                const auto d = sign * mantissa * std::pow (10.0, exponent);

                if (std::isfinite (d))
                    measure (doubleText (d), longestDouble, widestDouble);

                if (std::isfinite ((float) d))
                    measure (floatText ((float) d), longestFloat, widestFloat);
            }

    for (double d : { std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(), std::numeric_limits<double>::max() })
    {
        measure (doubleText (d), longestDouble, widestDouble);
        measure (doubleText (-d), longestDouble, widestDouble);
    }

    for (float f : { std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), std::numeric_limits<float>::max() })
    {
        measure (floatText (f), longestFloat, widestFloat);
        measure (floatText (-f), longestFloat, widestFloat);
    }

    EXPECT_EQ (morvane::SaveBudget::longestIntText, longestInt) << widestInt;
    EXPECT_EQ (morvane::SaveBudget::longestDoubleText, longestDouble) << widestDouble;
    EXPECT_EQ (morvane::SaveBudget::longestFloatText, longestFloat) << widestFloat;
}

TEST (SaveBudget, EntriesTakeTheRoomThereIsToTheByte)
{
    // The largest count of entries written in 10 + 3n bytes, and what is left of the budget.
    struct Largest
    {
        size_t budget;
        std::optional<size_t> kept;
        size_t left;
    };

    const Largest largest[] {
        { 9, std::nullopt, 9 }, { 10, 0, 0 }, { 12, 0, 2 }, { 13, 1, 0 }, { 15, 1, 2 },
        { 309, 99, 2 }, { 310, 100, 0 }, { 1000, 100, 690 },
    };

    for (const auto& [budget, kept, left] : largest)
    {
        morvane::SaveBudget b (budget, 0);
        EXPECT_EQ (b.spendLargest (100, [] (size_t n) { return 10 + 3 * n; }), kept) << budget;
        EXPECT_EQ (b.remaining(), left) << budget;
    }

    // The leading entries of 3, 4 and 5 bytes that fit one after another.
    struct Leading
    {
        size_t budget, kept, left;
    };

    const Leading leading[] { { 2, 0, 2 }, { 3, 1, 0 }, { 6, 1, 3 }, { 7, 2, 0 }, { 11, 2, 4 }, { 12, 3, 0 }, { 20, 3, 8 } };

    for (const auto& [budget, kept, left] : leading)
    {
        morvane::SaveBudget b (budget, 0);
        EXPECT_EQ (b.spendLeading (3, [] (size_t i) { return 3 + i; }), kept) << budget;
        EXPECT_EQ (b.remaining(), left) << budget;
    }
}
