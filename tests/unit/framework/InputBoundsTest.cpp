// Documents from outside, in every shape that costs a reader most, just under the size limit:
// each loads, or is refused with its reason and changes nothing. And whatever loads saves to a
// preset file the reader accepts, which loads again with the same values, as does the host state
// written from it.

#include <gtest/gtest.h>

#include "InputShapes.h"
#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "FileWriter.h"
#include "XmlText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>

using vtest::PresetFolderFixture;
using vtest::StateTestProcessor;

namespace
{
constexpr auto limit = morvane::maximumTextFileBytes;
const char* const tooManyNames = "more than 4096 elements and attributes";

juce::File write (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithData (text.data(), text.size()));
    return file;
}

juce::MemoryBlock blobOf (const std::string& text)
{
    juce::MemoryBlock blob;
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
    blob.append ("VC2!", 4);
    blob.append (&length, 4);
    blob.append (text.data(), text.size());
    blob.append ("", 1);
    return blob;
}

// The state as it would be saved, less the preset's name and bank, which a file load takes from
// the file's own name and folder.
juce::String savedValues (StateTestProcessor& p)
{
    std::unique_ptr<juce::XmlElement> xml (p.pluginState.convertStateToXml());
    xml->removeAttribute ("preset");
    xml->removeAttribute ("bank");
    return vtest::singleLine (*xml);
}

// Saves what a loaded with the writer SAVE uses, then loads that file into b and b's host state
// into c: the file must be within the reader's limit, and b and c must hold what a held.
template <typename Processor>
void expectSaveLoadsAgain (Processor& a, Processor& b, Processor& c)
{
    const auto saved = b.pluginState.presetsFolder.getChildFile ("Saved.vtrl");
    std::unique_ptr<juce::XmlElement> xml (a.pluginState.convertStateToXml());
    ASSERT_TRUE (morvane::platform::writeXmlFile (*xml, saved));
    EXPECT_LE ((size_t) saved.getSize(), limit);

    ASSERT_TRUE (b.pluginState.loadPreset (saved)) << morvane::parseXmlFile (saved).error;
    EXPECT_EQ (savedValues (b), savedValues (a));

    juce::MemoryBlock blob;
    b.getStateInformation (blob);
    c.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (vtest::singleLine (*std::unique_ptr<juce::XmlElement> (c.pluginState.convertStateToXml())),
               vtest::singleLine (*std::unique_ptr<juce::XmlElement> (b.pluginState.convertStateToXml())));

    // Also into the instance that holds it already, as a host restores a snapshot.
    const auto before = savedValues (a);
    juce::MemoryBlock own;
    a.getStateInformation (own);
    a.setStateInformation (own.getData(), (int) own.getSize());
    EXPECT_EQ (savedValues (a), before);
}
} // namespace

TEST (InputBounds, EveryShapeJustUnderTheLimitLoadsOrIsRefusedWithItsReason)
{
    const std::map<std::string, const char*> refused {
        { "root attributes", tooManyNames },
        { "child attributes", tooManyNames },
        { "repeated attribute", tooManyNames },
        { "elements", tooManyNames },
        { "element names", tooManyNames },
        { "float-array group", tooManyNames },
        { "matrix", tooManyNames },
        { "nesting", tooManyNames },
        { "document type", "declarations in the document type are not accepted" },
        { "open end tag", "end tag without its closing '>'" },
        { "value references", "too many references in attribute values for their length" },
    };

    for (const auto& shape : vtest::inputShapes())
    {
        SCOPED_TRACE (shape.name);
        const auto text = shape.make (limit);
        ASSERT_LE (text.size(), limit);
        ASSERT_GT (text.size(), limit - 4096);
        const auto refusal = refused.find (shape.name);

        PresetFolderFixture f;
        auto& state = f.p.pluginState;
        const auto file = write (f.presets().getChildFile ("Bank/Shape.vtrl"), text);
        const auto loaded = state.loadPreset (file);

        juce::MemoryBlock blob = blobOf (text);
        StateTestProcessor host;
        host.setStateInformation (blob.getData(), (int) blob.getSize());

        if (refusal != refused.end())
        {
            EXPECT_FALSE (loaded);
            EXPECT_EQ (state.getPresetDebugFile().loadFileAsString(), refusal->second);
            EXPECT_EQ (state.presetName, "Init");
            EXPECT_EQ (host.pluginState.presetName, "Init");
        }
        else
        {
            EXPECT_TRUE (loaded) << state.getPresetDebugFile().loadFileAsString();
            EXPECT_EQ (state.presetName, "Shape");
            EXPECT_EQ (f.p.parameter ("dmix").getValue(), 0.5f);
            EXPECT_EQ (host.pluginState.presetName, "Shape");
        }
    }
}

TEST (InputBounds, UpTo4096ElementsAndAttributesInAllAreRead)
{
    // The root and its attributes: 4096 names, then one more.
    const auto document = [] (int attributes)
    {
        juce::String text ("<PluginState preset=\"Many\"");

        for (int i = 1; i < attributes; ++i)
            text << " a" << i << "=\"\"";

        return text + "/>";
    };

    const auto fits = morvane::parseXmlText (document (4095));
    ASSERT_NE (fits.element, nullptr) << fits.error;
    EXPECT_EQ (fits.element->getNumAttributes(), 4095);

    const auto beyond = morvane::parseXmlText (document (4096));
    EXPECT_EQ (beyond.element, nullptr);
    EXPECT_EQ (beyond.error, tooManyNames);
}

TEST (InputBounds, TheLargestCarriedStatesSaveToFilesThatLoadAgain)
{
    using vtest::shapes::Frame;
    const std::string growing (300 * 1024, '>');   // each '>' is written "&gt;"

    struct Case
    {
        const char* what;
        std::string text;
        bool fromHost;   // else from a preset file
    };

    const Case cases[] {
        { "steps as short as they come", vtest::shapes::list (limit, &Frame::steps, "", "0,0,0,0"), false },
        { "steps that grow when written", vtest::shapes::list (limit, &Frame::steps, "", "-2147483648,7,1e38,1"), false },
        { "steps of the old layout", [&]
          {
              auto text = vtest::shapes::list (limit, &Frame::steps, "", ",,");
              return text.replace (text.find ("Version=\"2\""), 11, "Version=\"1\"");
          }(), false },
        { "texts that grow when written", [&]
          {
              Frame frame;
              frame.rootAttributes = " Note=\"" + growing + "\"";
              frame.sequencerAttributes = " Name=\"" + growing + "\"";
              auto text = frame.text();
              text.replace (text.find ("preset=\"Shape\""), 14, "preset=\"" + growing + "\"");
              return text.replace (text.find ("bank=\"Bench\""), 12, "bank=\"" + growing + "\"");
          }(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PresetFolderFixture a, b, c2;

        for (auto* f : { &a, &b, &c2 })
            f->p.pluginState.addStringParameter ("Note", "none");

        if (c.fromHost)
        {
            auto blob = blobOf (c.text);
            a.p.setStateInformation (blob.getData(), (int) blob.getSize());
            EXPECT_TRUE (juce::String (growing).startsWith (a.p.pluginState.presetName));
        }
        else
        {
            ASSERT_TRUE (a.p.pluginState.loadPreset (write (a.presets().getChildFile ("Steps.vtrl"), c.text)));
            EXPECT_GT (a.p.pluginState.sequencerSteps.steps.size(), 1000);
        }

        expectSaveLoadsAgain (a.p, b.p, c2.p);
    }
}

namespace
{
struct PlainTable : public TableSlot
{
    using TableSlot::TableSlot;
    void loadFile (const juce::File&, bool) override {}
    void setTable (const float* values, int count) override { table.clearQuick(); table.addArray (values, count); }
};

// A product that registers one object of each section whose input can grow when written back.
struct SectionsProcessor : public StateTestProcessor
{
    SectionsProcessor()
    {
        auto& s = pluginState;
        s.setUpPresetFolders ("Vantrel", "vtrl");
        slot.name = "Osc1";
        s.sampleSlots.add (&slot);
        s.envelopeStages.add (new morvane::EnvelopeStages ("Env1", 8));
        s.rackOrders.add (new morvane::EffectRackOrder ("FxOrder", 4));
        s.tableSlots.add (new PlainTable ("Wave"))->embedded = true;
        s.floatArrayGroups.add (new FloatArrayGroup ("Shapes", 160));
        s.modulationMatrixState = std::make_unique<morvane::ModulationMatrixState> (
            *this, juce::StringArray ("---", "LFO"), juce::StringArray ("---", "Cutoff"), 2);
    }

    ~SectionsProcessor() override { pluginState.sampleSlots.clear(); }

    SampleSlot slot;
};

// An 8-bit mono WAV file of the given length in JUCE's base-64 form: each sample is written back
// as two channels of 32 bits.
std::string smallSample (int length)
{
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 1, 8, {}, 0));
        juce::AudioBuffer<float> silence (1, length);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, length);
    }
    return wav.toBase64Encoding().toStdString();
}
} // namespace

TEST (InputBounds, SectionsKeepWhatSavesWithinTheLimit)
{
    using vtest::shapes::Frame;
    using vtest::shapes::list;
    const std::string growing (400 * 1024, '>');

    const std::pair<const char*, std::string> cases[] {
        { "sample", "<Sample/>" },   // replaced below
        { "envelope", list (limit, &Frame::children, "<Env1 Mode=\"1\" times=\"", "", "\"/>") },
        { "rack order", list (limit, &Frame::rootAttributes, " FxOrder=\"", "", "\"") },
        { "float-array group", [&]
          {
              // 4000 arrays of 160 values, each given as nothing and written as 160 zeros.
              Frame frame;
              frame.children = "<Shapes size=\"4000\"";
              for (int i = 0; i < 4000; ++i)
                  frame.children += " Shapes" + std::to_string (i) + "=\"\"";
              frame.children += "/>";
              return frame.text();
          }() },
        { "matrix names", [&]
          {
              Frame frame;
              frame.children = "<Matrix Row0sourceName=\"" + growing + "\" Row1destName=\"" + growing + "\"/>";
              return frame.text();
          }() },
    };

    for (const auto& [what, document] : cases)
    {
        SCOPED_TRACE (what);
        vtest::ScopedDataHome home;
        SectionsProcessor a, b, c;
        auto text = document;

        if (std::string (what) == "sample")
        {
            Frame frame;
            frame.children = "<Osc1 Length=\"700000\" AudioBuffer=\"" + smallSample (700000) + "\"/>";
            text = frame.text();
        }

        ASSERT_LE (text.size(), limit);
        ASSERT_TRUE (a.pluginState.loadPreset (write (a.pluginState.presetsFolder.getChildFile ("In.vtrl"), text)));
        expectSaveLoadsAgain (a, b, c);
    }
}
