// Documents from outside, in every shape that costs a reader most, just under the size limit:
// each loads, or is refused with its reason and changes nothing; each bound holds up to its edge;
// and no read leaves the names of its document behind in JUCE's pool. And whatever loads saves to
// a preset file the reader accepts, which loads again with the same values, as does the host
// state written from it.

#include <gtest/gtest.h>

#include "InputShapes.h"
#include "NamePool.h"
#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "FileWriter.h"
#include "XmlText.h"

#include <juce_audio_formats/juce_audio_formats.h>


using vtest::PresetFolderFixture;
using vtest::StateTestProcessor;

namespace
{
constexpr size_t limit = 1024 * 1024;

juce::File write (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (vtest::replaceWithData (file, text.data(), text.size()));
    return file;
}

// The state as it would be saved, less the preset's name and bank, which a file load takes from
// the file's own name and folder.
juce::String savedValues (StateTestProcessor& p)
{
    std::unique_ptr<juce::XmlElement> xml (p.pluginState.convertStateToXml());
    if (xml == nullptr)
    {
        ADD_FAILURE() << "the state gave no document";
        return {};
    }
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
    for (const auto& shape : vtest::inputShapes())
    {
        SCOPED_TRACE (shape.name);
        const auto text = shape.make (limit);
        ASSERT_LE (text.size(), limit);
        ASSERT_GT (text.size(), limit - 4096);

        PresetFolderFixture f;
        auto& state = f.p.pluginState;
        const auto file = write (f.presets().getChildFile ("Bank/Shape.vtrl"), text);
        const auto loaded = state.loadPreset (file);

        const auto blob = vtest::hostState (text);
        StateTestProcessor host;
        host.setStateInformation (blob.data(), (int) blob.size());

        if (shape.refusal != nullptr)
        {
            EXPECT_FALSE (loaded);
            EXPECT_EQ (state.getPresetDebugFile().loadFileAsString(), shape.refusal);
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

TEST (InputBounds, EachBoundReadsUpToItsEdgeAndRefusesJustBeyond)
{
    const auto repeated = [] (const std::string& s, size_t n)
    {
        std::string out;

        for (size_t i = 0; i < n; ++i)
            out += s;

        return out;
    };

    // An attribute value of exactly this many bytes with its quotes, holding this many references:
    // it costs the reader their product.
    const auto value = [&] (size_t bytes, size_t references)
    {
        return "\"" + repeated ("&amp;", references) + std::string (bytes - 2 - 5 * references, 'a') + "\"";
    };

    constexpr juce::int64 referenceLimit = 64 * 1024 * 1024;
    static_assert (2048 * 32768 == referenceLimit);
    static_assert (1280 * 32768 == 40 * 1024 * 1024);

    struct Case
    {
        const char* what;
        std::string fits, beyond;
        const char* reason;
    };

    const Case cases[] {
        // The root, then the root and its attributes: 4096 in all, then one more.
        { "elements and attributes",
          "<P" + repeated (" a=\"\"", 4095) + "/>", "<P" + repeated (" a=\"\"", 4096) + "/>", vtest::shapes::tooManyNodes },
        { "CDATA sections",
          "<P>" + repeated ("<![CDATA[c]]>", 4095) + "</P>", "<P>" + repeated ("<![CDATA[c]]>", 4096) + "</P>", vtest::shapes::tooManyNodes },
        { "bytes of names",
          "<P" + repeated (" a=\"\"", 4094) + " " + std::string (262144 - 1 - 4094, 'n') + "=\"\"/>",
          "<P" + repeated (" a=\"\"", 4094) + " " + std::string (262144 - 4094, 'n') + "=\"\"/>", vtest::shapes::longNames },
        { "references in text",
          "<P>" + repeated ("&lt;", 65536) + "</P>", "<P>" + repeated ("&lt;", 65537) + "</P>", vtest::shapes::tooManyTextReferences },
        { "texts between elements",
          "<P>" + repeated ("t<e/>", 2047) + "t</P>", "<P>" + repeated ("t<e/>", 2048) + "</P>", vtest::shapes::tooManyNodes },
        // Counted over the document, in values and in text alike.
        { "unknown entities",
          "<P n=\"" + repeated ("&u;", 2048) + "\">" + repeated ("&u;", 2048) + "</P>",
          "<P n=\"" + repeated ("&u;", 2048) + "\">" + repeated ("&u;", 2049) + "</P>", vtest::shapes::tooManyUnknownEntities },
        // From its '<' to its '>'.
        { "document type",
          "<!DOCTYPE P" + repeated (" d", 2042) + "><P/>", "<!DOCTYPE P " + repeated (" d", 2042) + "><P/>",
          "document type longer than 4096 bytes" },
        { "references in a value",
          "<P n=" + value (32768, 2048) + "/>", "<P n=" + value (32769, 2048) + "/>",
          "too many references in attribute values for their length" },
        // Two values that fit each on its own.
        { "references in two values",
          "<P n=" + value (32768, 1280) + "/>", "<P n=" + value (32768, 1280) + " m=" + value (32768, 1280) + "/>",
          "too many references in attribute values for their length" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto fits = morvane::parseXmlText (c.fits);
        EXPECT_NE (fits.element, nullptr) << fits.error;

        const auto beyond = morvane::parseXmlText (c.beyond);
        EXPECT_EQ (beyond.element, nullptr);
        EXPECT_EQ (beyond.error, c.reason);
    }

    // The elements and attributes of the first case are all there.
    const auto first = morvane::parseXmlText (cases[0].fits);
    ASSERT_NE (first.element, nullptr) << first.error;
    EXPECT_EQ (first.element->getNumAttributes(), 4095);
}

TEST (InputBounds, AReadLeavesNoNameOfItsDocumentInJucesPool)
{
    PresetFolderFixture f;
    StateTestProcessor host;

    // Read in every way once first, so that what the instances hold of their own is in the pool.
    const auto warmUp = vtest::inputShape ("plain").make (4096);
    const auto warmUpBlob = vtest::hostState (warmUp);
    host.setStateInformation (warmUpBlob.data(), (int) warmUpBlob.size());
    f.p.pluginState.loadPreset (write (f.presets().getChildFile ("WarmUp.vtrl"), warmUp));
    const auto before = vtest::namesInPool();

    for (const auto& run : vtest::documentRuns())
    {
        SCOPED_TRACE (run.name);

        for (size_t i = 0; i < 3; ++i)
        {
            const auto text = run.make (i);
            const auto blob = vtest::hostState (text);
            host.setStateInformation (blob.data(), (int) blob.size());
            EXPECT_EQ (host.pluginState.presetName, "Shape");
            EXPECT_EQ (vtest::namesInPool(), before) << "restored";

            EXPECT_TRUE (f.p.pluginState.loadPreset (write (f.presets().getChildFile ("Run.vtrl"), text)));
            EXPECT_EQ (vtest::namesInPool(), before) << "loaded";

            // Cut before its end: JUCE's reader takes in every name and then fails.
            const auto cut = text.substr (0, text.rfind ("</PluginState>"));
            EXPECT_FALSE (f.p.pluginState.loadPreset (write (f.presets().getChildFile ("Cut.vtrl"), cut)));
            EXPECT_EQ (vtest::namesInPool(), before) << "failed";
        }
    }
}

TEST (InputBounds, TheLargestCarriedStatesSaveToFilesThatLoadAgain)
{
    using vtest::shapes::Frame;
    const std::string growing (250 * 1024, '>');   // each '>' is written "&gt;"; four of them fit a host state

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
            const auto blob = vtest::hostState (c.text);
            a.p.setStateInformation (blob.data(), (int) blob.size());
            // 4 KiB of the name as written: each '>' is written "&gt;".
            EXPECT_EQ (a.p.pluginState.presetName, juce::String (std::string (1024, '>')));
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
            frame.children = "<Osc1 Length=\"700000\" AudioBuffer=\"" + vtest::silentSampleText (700000) + "\"/>";
            text = frame.text();
        }

        ASSERT_LE (text.size(), limit);
        ASSERT_TRUE (a.pluginState.loadPreset (write (a.pluginState.presetsFolder.getChildFile ("In.vtrl"), text)));
        expectSaveLoadsAgain (a, b, c);
    }
}
