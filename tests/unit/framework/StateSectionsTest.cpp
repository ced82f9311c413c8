/*
 * Checks how the plugin state writes and restores its optional sections: samples, envelopes,
 * effect rack orders, tables, float arrays and groups, and the modulation matrix.
 * SectionedProcessor registers one object of each kind in its constructor, and fill() then gives
 * them non-default values. The state written from one instance must restore a second instance to
 * the same values and the same text. RecordingTable records file loads instead of reading files,
 * and Counter counts each change notice a restore sends. The remaining tests feed small, malformed
 * or hostile elements and check what each section keeps or drops.
 */
#include <gtest/gtest.h>

#include "StateTestProcessor.h"
#include "TestSupport.h"

using vtest::StateTestProcessor;

namespace
{
struct RecordingTable : public TableSlot
{
    using TableSlot::TableSlot;

    // Records the file and the expansion flag instead of reading anything, so a test can check
    // which path a restore resolved.
    void loadFile (const juce::File& file, bool fromExpansion) override
    {
        loadedFiles.add (file);
        loadedFromExpansion = fromExpansion;
    }

    // Replaces the whole table with the given values and keeps tableSize equal to their count.
    void setTable (const float* values, int count) override
    {
        table.clearQuick();
        table.addArray (values, count);
        tableSize = count;
    }

    juce::Array<juce::File> loadedFiles;
    bool loadedFromExpansion = false;
};

// One object listens to every section kind, and each notice bumps its own counter, so a test can
// check how often a restore told each kind.
struct Counter : public morvane::EnvelopeStages::Listener,
                 public morvane::EffectRackOrder::Listener,
                 public morvane::FloatArrayParameter::Listener,
                 public TableSlot::Listener,
                 public morvane::ModulationMatrixState::Listener
{
    void envelopeChanged (morvane::EnvelopeStages&) override   { ++envelopes; }
    void rackOrderChanged (morvane::EffectRackOrder&) override { ++racks; }
    void floatArrayChanged (morvane::FloatArrayParameter&) override { ++arrays; }
    void tableChanged (TableSlot&) override                    { ++tables; }
    void matrixChanged() override                              { ++matrices; }
    void matrixRowChanged (int) override                       { ++rows; }

    int envelopes = 0, racks = 0, arrays = 0, tables = 0, matrices = 0, rows = 0;
};

std::unique_ptr<juce::XmlElement> stateOf (StateTestProcessor& p)
{
    // Takes ownership of the raw element that convertStateToXml returns.
    return std::unique_ptr<juce::XmlElement> (p.pluginState.convertStateToXml());
}

// A product that registers one object of every section kind.
struct SectionedProcessor : public StateTestProcessor
{
    SectionedProcessor()
    {
        auto& s = pluginState;
        slot.name = "Osc1";
        // The slot is a member rather than a heap object, so sampleSlots only points at it for the
        // processor's lifetime.
        s.sampleSlots.add (&slot);

        envelope = s.envelopeStages.add (new morvane::EnvelopeStages ("Env1", 8));
        rack = s.rackOrders.add (new morvane::EffectRackOrder ("FxOrder", 4));
        // add returns the base pointer, which is cast back to reach the recording fields. "Wave"
        // is embedded and keeps its values in a child element; "Lfo" is written as a file path
        // attribute.
        embedded = static_cast<RecordingTable*> (s.tableSlots.add (new RecordingTable ("Wave")));
        embedded->embedded = true;
        fromFile = static_cast<RecordingTable*> (s.tableSlots.add (new RecordingTable ("Lfo")));
        // The last argument selects the written precision: "Mix" with false is written in whole
        // percents, while "Tune" with true keeps the full value.
        coarse = s.floatArrays.add (new morvane::FloatArrayParameter ("Mix", 3, false));
        fine = s.floatArrays.add (new morvane::FloatArrayParameter ("Tune", 2, true));
        group = s.floatArrayGroups.add (new FloatArrayGroup ("Shapes", 2));
        // A two-row matrix whose source and destination lists both start with the "---" entry.
        s.modulationMatrixState = std::make_unique<morvane::ModulationMatrixState> (
            *this, juce::StringArray ("---", "LFO"), juce::StringArray ("---", "Cutoff"), 2);

        // fromFile and fine are left unwatched, so one table notice and one array notice are
        // expected.
        envelope->listeners.add (&counter);
        rack->listeners.add (&counter);
        embedded->listeners.add (&counter);
        coarse->listeners.add (&counter);
        s.modulationMatrixState->listeners.add (&counter);
    }

    void fill()
    {
        slot.fileName = "kick.wav";
        slot.length = 4;
        slot.loopStart = 1;
        slot.loopEnd = 3;
        slot.sampleRate = 48000.0;
        slot.buffer = std::make_unique<juce::AudioBuffer<float>> (2, 4);
        const float left[] = { 0.5f, -0.25f, 2.0f, 0.0f };
        const float right[] = { -1.0f, 0.125f, 0.0f, -3.0f };
        slot.buffer->copyFrom (0, 0, left, 4);
        slot.buffer->copyFrom (1, 0, right, 4);

        envelope->mode = 2;
        envelope->sustainOn = true;
        envelope->holdMode = true;
        envelope->loopStart = 1;
        envelope->loopEnd = 2;
        envelope->presetName = "Pluck";
        envelope->times = { 0.0f, 0.5f, 1.0f };
        envelope->amps = { 0.0f, 1.0f, 0.25f };
        envelope->curves = { 0.5f, 0.5f };
        envelope->curveTypes = { 1, 2 };

        // The rack starts in the order 0,1,2,3, and swapping the ends gives 3,1,2,0.
        rack->order->swap (0, 3);
        embedded->tableName = "Saw";
        const float wave[] = { -1.0f, 0.0f, 0.5f };
        embedded->setTable (wave, 3);
        // A backslash-separated relative path, which restore resolves under the data folder.
        fromFile->filePath = "Lfos\\Slow.lfo";
        coarse->setValue (0, 0.257f);
        coarse->setValue (1, 0.5f);
        fine->setValue (0, 0.123456f);

        // The group starts empty; fill adds two arrays of two values each.
        for (int i = 0; i < 2; ++i)
            group->arrays.add (new morvane::FloatArrayParameter ("Shapes" + juce::String (i), 2, true));

        group->arrays[1]->setValue (1, 0.75f);

        auto& row = *pluginState.modulationMatrixState->rows[1];
        row.enabled = true;
        row.source = 1;
        row.sourceName = "LFO";
        row.dest = 1;
        row.destName = "Cutoff";
        row.modAmt = 0.3f;
    }

    SampleSlot slot;
    morvane::EnvelopeStages* envelope = nullptr;
    morvane::EffectRackOrder* rack = nullptr;
    RecordingTable* embedded = nullptr;
    RecordingTable* fromFile = nullptr;
    morvane::FloatArrayParameter* coarse = nullptr;
    morvane::FloatArrayParameter* fine = nullptr;
    FloatArrayGroup* group = nullptr;
    Counter counter;
};
} // namespace

TEST (StateSections, StateWithoutSectionsWritesNoneAndSkipsThemInInput)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    const auto before = vtest::singleLine (*stateOf (p));

    // Every attribute and child here names something this processor never registered, so the whole
    // element must be ignored and the written state stay identical.
    auto foreign = vtest::parse (R"(<PluginState preset="Init" bank="Arps" PresetVersion="0" dspe="0.6666666865348816"
        dfee="0.193000003695488" dmix="1.0" wetOn="0.0" bypass="0.0" FxOrder="3,2,1" Lfo="/etc/passwd">
        <Osc1 AudioBuffer="12.abc"/><Env1 Mode="1"/><Matrix Row0source="1"/><Shapes size="1000000000"/>
        <SeqPreset Version="2" Seq="" Speed="0.0" Steps="16" ArpMode="0" Name="---" Human="0"/></PluginState>)");
    p.pluginState.updateStateFromXML (foreign.get());

    EXPECT_EQ (vtest::singleLine (*stateOf (p)), before);
}

TEST (StateSections, EverySectionKindRoundTrips)
{
    vtest::ScopedDataHome home;
    SectionedProcessor saved;
    saved.fill();
    auto xml = stateOf (saved);

    // Sections stand where the element's layout puts them.
    juce::StringArray children;

    for (auto* child : xml->getChildIterator())
        children.add (child->getTagName());

    // Child elements hold the sample, envelope, embedded table, matrix, sequencer and groups; the
    // file table, rack and arrays are written as root attributes.
    EXPECT_EQ (children.joinIntoString (","), "Osc1,Env1,Wave,Matrix,SeqPreset,Shapes");
    EXPECT_EQ (xml->getStringAttribute ("FxOrder"), "3,1,2,0");
    EXPECT_EQ (xml->getStringAttribute ("Lfo"), "Lfos\\Slow.lfo");
    // In whole percents, 0.257 is written as 25, 0.5 as 50, and the untouched third value as 0.
    EXPECT_EQ (xml->getStringAttribute ("Mix"), "25,50,0");
    EXPECT_EQ (xml->getStringAttribute ("Tune"), "0.123456,0");
    EXPECT_EQ (xml->getChildByName ("Env1")->getStringAttribute ("times"), "0,0.5,1");
    // The float 0.3 is written in its double form.
    EXPECT_EQ (xml->getChildByName ("Matrix")->getStringAttribute ("Row1modAmt"), "0.300000011920929");

    SectionedProcessor restored;
    // Pointing the data folder at the temporary home makes the file table resolve to
    // home/Expansions/Lfos/Slow.lfo.
    restored.pluginState.dataFolder = home.folder;
    // Asks the envelope to render its lookup table while restoring, which is checked below.
    restored.envelope->renderLookupTable = true;
    restored.pluginState.updateStateFromXML (xml.get());

    // Sample: 32-bit PCM clips to -1..1 and comes back on two channels.
    ASSERT_NE (restored.slot.buffer, nullptr);
    EXPECT_EQ (restored.slot.length, 4);
    EXPECT_EQ (restored.slot.fileName, "kick.wav");
    EXPECT_EQ (restored.slot.loopEnd, 3);
    EXPECT_DOUBLE_EQ (restored.slot.sampleRate, 48000.0);
    // The left value 2.0 comes back as 1.0, and the right value -3.0 (checked below) as -1.0.
    EXPECT_NEAR (restored.slot.buffer->getSample (0, 0), 0.5f, 1.0e-6f);
    EXPECT_NEAR (restored.slot.buffer->getSample (0, 2), 1.0f, 1.0e-6f);
    EXPECT_NEAR (restored.slot.buffer->getSample (1, 3), -1.0f, 1.0e-6f);

    auto& env = *restored.envelope;
    EXPECT_EQ (env.presetName, "Pluck");
    EXPECT_EQ (env.amps, (juce::Array<float> { 0.0f, 1.0f, 0.25f }));
    EXPECT_EQ (env.curveTypes, (juce::Array<int> { 1, 2 }));
    EXPECT_TRUE (env.sustainOn);
    EXPECT_TRUE (env.holdMode);
    EXPECT_FALSE (env.loopMode);
    // Straight segments over 8 values: 0 .. 1 in four steps, then down towards 0.25.
    ASSERT_EQ (env.lookupTable.size(), 8);
    EXPECT_FLOAT_EQ (env.lookupTable[0], 0.0f);
    EXPECT_FLOAT_EQ (env.lookupTable[2], 0.5f);
    EXPECT_FLOAT_EQ (env.lookupTable[4], 1.0f);
    EXPECT_FLOAT_EQ (env.lookupTable[6], 0.625f);

    EXPECT_EQ (*restored.rack->order, (juce::Array<int, juce::CriticalSection> { 3, 1, 2, 0 }));
    EXPECT_EQ (restored.embedded->tableName, "Saw");
    EXPECT_EQ (restored.embedded->table, (juce::Array<float> { -1.0f, 0.0f, 0.5f }));
    ASSERT_EQ (restored.fromFile->loadedFiles.size(), 1);
    // The backslashes in "Lfos\\Slow.lfo" become folder separators under Expansions;
    // useExpansionsFolder is on by default.
    EXPECT_EQ (restored.fromFile->loadedFiles[0], home.folder.getChildFile ("Expansions/Lfos/Slow.lfo"));
    // The coarse value 25 percent reads back as 0.25, not the 0.257 that was set.
    EXPECT_FLOAT_EQ (restored.coarse->getValue (0), 0.25f);
    EXPECT_FLOAT_EQ (restored.fine->getValue (0), 0.123456f);
    ASSERT_EQ (restored.group->arrays.size(), 2);
    EXPECT_FLOAT_EQ (restored.group->arrays[1]->getValue (1), 0.75f);

    auto& row = *restored.pluginState.modulationMatrixState->rows[1];
    EXPECT_TRUE (row.enabled);
    EXPECT_EQ (row.sourceName, "LFO");
    EXPECT_EQ (row.appliedDest, 1);
    EXPECT_FLOAT_EQ (row.modAmt, 0.3f);

    const auto& c = restored.counter;
    // Each watched object hears once, and the two-row matrix sends one matrix notice plus one row
    // notice per row.
    EXPECT_EQ (c.envelopes, 1);
    EXPECT_EQ (c.racks, 1);
    EXPECT_EQ (c.tables, 1);
    EXPECT_EQ (c.arrays, 1);
    EXPECT_EQ (c.matrices, 1);
    EXPECT_EQ (c.rows, 2);

    // Writing the restored state gives the same element (the file table keeps the path its product stores).
    restored.fromFile->filePath = saved.fromFile->filePath;
    EXPECT_EQ (vtest::singleLine (*stateOf (restored)), vtest::singleLine (*xml));

    // Without a data folder a table names no file to load.
    SectionedProcessor homeless;
    // An empty juce::File means the state has no data folder.
    homeless.pluginState.dataFolder = juce::File();
    homeless.pluginState.updateStateFromXML (xml.get());
    EXPECT_TRUE (homeless.fromFile->loadedFiles.isEmpty());
}

TEST (StateSections, SmallCasesOfTheFormats)
{
    vtest::ScopedDataHome home;
    SectionedProcessor p;
    p.fill();
    auto& s = p.pluginState;

    // A rack of four restored from "2,0" keeps the rest in place.
    s.updateStateFromXML (vtest::parse (R"(<PluginState FxOrder="2,0"/>)").get());
    // Listed positions take the given values, and the remaining positions 2 and 3 hold their own
    // index, so 3,1,2,0 becomes 2,0,2,3.
    EXPECT_EQ (*p.rack->order, (juce::Array<int, juce::CriticalSection> { 2, 0, 2, 3 }));

    // A missing sample child empties the slot; undecodable audio keeps it.
    p.fill();
    // The lowercase "osc1" still reaches the slot, because an unmatched tag would empty it (see
    // below); the "@@@" audio cannot be read, so the earlier buffer stays.
    s.updateStateFromXML (vtest::parse (R"(<PluginState><osc1 AudioBuffer="@@@"/></PluginState>)").get());
    EXPECT_NE (p.slot.buffer, nullptr);
    // With no sample child at all, the slot is cleared.
    s.updateStateFromXML (vtest::parse ("<PluginState/>").get());
    EXPECT_EQ (p.slot.buffer, nullptr);

    // Data that is no WAV leaves the slot empty.
    p.fill();
    // Audio text that is not a WAV clears both the buffer and the length, even though Length says
    // 4.
    s.updateStateFromXML (vtest::parse (R"(<PluginState><Osc1 Length="4" AudioBuffer="4.AAAAAA"/></PluginState>)").get());
    EXPECT_EQ (p.slot.buffer, nullptr);
    EXPECT_EQ (p.slot.length, 0);

    // Matrix rows through their setters.
    auto& m = *s.modulationMatrixState;
    // A destination name of "---" leaves the row disabled even though destination index 1 is
    // applied.
    m.setRow (0, 1, 1, "LFO", "---");
    EXPECT_FALSE (m.rows[0]->enabled);
    EXPECT_EQ (m.rows[0]->appliedDest, 1);
    // The same indexes with a real destination name enable the row.
    m.setRow (0, 1, 1, "LFO", "Cutoff");
    EXPECT_TRUE (m.rows[0]->enabled);
    // Choosing "---" by name disables the row and resets the applied destination to 0.
    m.setDestinationForRow (0, "---");
    EXPECT_FALSE (m.rows[0]->enabled);
    EXPECT_EQ (m.rows[0]->appliedDest, 0);
}

TEST (StateSections, HostileSectionsAreRefused)
{
    vtest::ScopedDataHome home;
    SectionedProcessor p;
    p.fill();
    auto& s = p.pluginState;
    s.dataFolder = home.folder;

    // Table paths never leave their folder.
    for (auto* path : { "/etc/passwd", "../../secret", "Lfos/../../x", "~/x", "..\\..\\x", "C:/x" })
    {
        auto xml = std::make_unique<juce::XmlElement> ("PluginState");
        xml->setAttribute ("Lfo", path);
        s.updateStateFromXML (xml.get());
    }
    EXPECT_TRUE (p.fromFile->loadedFiles.isEmpty());

    // Sizes are capped to the data that is there.
    s.updateStateFromXML (vtest::parse (R"(<PluginState><Wave size="2000000000" name="Big" wavetable="8.AAAAAAAAAAA"/>
        <Shapes size="2000000000" Shapes0="1,2"/></PluginState>)").get());
    EXPECT_EQ (p.embedded->table.size(), 2);
    EXPECT_EQ (p.group->arrays.size(), 1);

    // A byte count in front of the base-64 text larger than the text can hold is no data.
    p.embedded->tableName = "Kept";
    // A count of two billion or a negative count against a short text is refused as a whole, so
    // the table keeps the name "Kept".
    s.updateStateFromXML (vtest::parse (R"(<PluginState><Wave size="4" name="Huge" wavetable="2000000000.AAAA"/></PluginState>)").get());
    s.updateStateFromXML (vtest::parse (R"(<PluginState><Wave size="4" name="Neg" wavetable="-8.AAAA"/></PluginState>)").get());
    EXPECT_EQ (p.embedded->tableName, "Kept");

    // A sample whose stated length exceeds its audio gets the audio's length.
    SectionedProcessor source;
    source.fill();
    auto xml = stateOf (source);
    // The Length attribute claims a billion samples; restore takes the WAV's own length of four.
    xml->getChildByName ("Osc1")->setAttribute ("Length", 1000000000);
    s.updateStateFromXML (xml.get());
    ASSERT_NE (p.slot.buffer, nullptr);
    EXPECT_EQ (p.slot.length, 4);
    EXPECT_EQ (p.slot.buffer->getNumSamples(), 4);
}
