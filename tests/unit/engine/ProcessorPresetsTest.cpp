// The ten built-in presets: their records, their documents, and the parameter values that
// loading each one leaves.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Parameter identifiers in registration order, the same order in which each document lists them
// after its three identity attributes.
const char* const ids[] = { "dspe", "dfee", "dLeftfee", "dRightfee", "dmix", "dDamp", "dMod", "dVerb", "dLcut",
                            "dHcut", "dLSpe", "dDist", "dRSpe", "sideRel", "sideThresh", "wetOn", "bypass" };

// One expected preset: the record's menu name and byte length, the "preset" and "bank" attributes
// inside its document, and the 17 parameter attribute strings. The document's "preset" may differ
// from the menu name; "Vocal II", for example, says "Init".
struct Expected
{
    const char* name;
    int length;
    const char* preset;
    const char* bank;
    const char* values[17]; // normalised, as written in the document, in registration order
};

// The entries are in menu order. The values are compared as strings, so each must match the
// document's text digit for digit, not just numerically.
const Expected expected[] = {
    { "Vocal I", 722, "Vocal", "Presets",
      { "0.6666666865348816", "0.0559999980032444", "0.09599999338388443", "0.2239999920129776", "1.0", "0.5360000133514404",
        "0.128000020980835", "0.07999998331069946", "0.6240000128746033", "1.0", "0.8333333134651184", "0.7600000500679016",
        "0.6666666865348816", "0.3014702498912811", "0.04799998924136162", "1.0", "0.0" } },
    { "Vocal II", 688, "Init", "Arps",
      { "0.6666666865348816", "0.1369999945163727", "0.2330000102519989", "0.1369999945163727", "0.9359999895095825",
        "0.8656578063964844", "0.1679999977350235", "0.1359999924898148", "0.0", "1.0", "0.8333333134651184", "0.0",
        "0.6666666865348816", "0.1422984600067139", "0.06187499314546585", "1.0", "0.0" } },
    { "Vocal III", 695, "Vocals II", "Presets",
      { "0.6666666865348816", "0.1369999945163727", "0.4239999353885651", "0.4409999847412109", "1.0", "0.5456578135490417",
        "0.1679999977350235", "0.1359999924898148", "0.4880000352859497", "1.0", "0.6666666865348816", "0.2080000042915344",
        "0.6666666865348816", "0.1422984600067139", "0.0", "1.0", "0.0" } },
    { "Mellow", 738, "Rainman", "Delay Presets",
      { "0.6666666865348816", "0.296999990940094", "0.296999990940094", "0.296999990940094", "0.441777765750885",
        "0.8256577849388123", "0.136000007390976", "0.3679999709129333", "0.4560000002384186", "0.784000039100647", "1.0",
        "0.07999999076128006", "0.8333333134651184", "0.3342984616756439", "0.3178748786449432", "0.0", "0.0" } },
    { "Gatekeeper", 666, "Gatekeeper", "Presets",
      { "0.6666666865348816", "0.3129999935626984", "0.3129999935626984", "0.3129999935626984", "1.0", "0.9376577734947205",
        "0.4720000326633453", "0.7279999256134033", "0.7839999198913574", "0.0", "1.0", "1.0", "1.0", "0.1182984411716461",
        "0.1279999911785126", "0.0", "0.0" } },
    { "8Ball", 755, "8Mile", "Delay Presets",
      { "0.6666666865348816", "0.1929999887943268", "0.1929999887943268", "0.1929999887943268", "0.4657777845859528",
        "0.4096577763557434", "0.4320000112056732", "0.4399999678134918", "0.4560000002384186", "0.784000039100647",
        "0.8333333134651184", "0.2159999907016754", "0.8333333134651184", "0.1342984437942505", "0.6858750581741333", "0.0",
        "0.0" } },
    { "8Mile", 762, "Quarterback", "Delay Presets",
      { "0.6666666865348816", "0.1929999887943268", "0.1929999887943268", "0.1929999887943268", "0.4657777845859528",
        "0.6736577749252319", "0.4320000112056732", "0.2079999893903732", "0.4160000085830688", "0.5120000243186951",
        "0.7222222089767456", "0.2159999907016754", "0.8333333134651184", "0.1342984437942505", "0.6858750581741333", "0.0",
        "0.0" } },
    { "Quarterback", 722, "#", "Delay Presets",
      { "0.6666666865348816", "0.1929999887943268", "0.1929999887943268", "0.1929999887943268", "0.4657777845859528",
        "0.6736577749252319", "0.4320000112056732", "0.2079999893903732", "0.4160000085830688", "1.0", "0.6666666865348816",
        "0.0", "0.6666666865348816", "0.1342984437942505", "0.6858750581741333", "0.0", "0.0" } },
    { "Rainman", 754, "8Ball", "Delay Presets",
      { "0.6666666865348816", "0.1929999887943268", "0.1209999918937683", "0.5450000166893005", "0.441777765750885",
        "0.2416577786207199", "0.1440000087022781", "0.4399999678134918", "0.4560000002384186", "0.784000039100647",
        "0.3888888955116272", "0.2159999907016754", "0.8333333134651184", "0.3342984616756439", "0.3658747673034668", "0.0",
        "0.0" } },
    { "Synth Loop", 672, "Init", "Arps",
      { "0.6666666865348816", "1.0", "1.0", "1.0", "0.6320000886917114", "0.1376577764749527", "0.4639999866485596",
        "0.5120000243186951", "0.4720000028610229", "1.0", "0.6666666865348816", "0.7920000553131104", "0.8333333134651184",
        "0.1342984437942505", "0.3418749570846558", "0.0", "0.0" } },
};

std::unique_ptr<juce::XmlElement> parse (const morvane::FactoryPreset& preset)
{
    // The record text is decoded as UTF-8 up to its stored length, not up to a terminator.
    // parseXML gives null when the text is not a well-formed document.
    return juce::parseXML (juce::String::fromUTF8 (preset.xmlText, preset.length));
}

// The display text of the parameter's current value, at most 64 characters long.
juce::String text (morvane::DrelAudioParameter& p) { return p.getText (p.getValue(), 64); }
} // namespace

TEST (ProcessorPresets, TenRecordsWithTheirTextsInMenuOrder)
{
    ptest::Instance p;
    const auto& records = p->pluginState.factoryPresets;
    ASSERT_EQ (records.size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        const auto& record = *records[i];
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (record.name, expected[i].name);
        EXPECT_EQ (record.length, expected[i].length);
        EXPECT_EQ ((int) std::strlen (record.xmlText), record.length); // NUL right after the text
        // Every document begins with the same declaration, two CRLF pairs and a PluginState tag,
        // and ends with the closing tag and a CRLF.
        EXPECT_TRUE (juce::String (record.xmlText).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PluginState "));
        EXPECT_TRUE (juce::String (record.xmlText).endsWith ("</PluginState>\r\n"));

        auto xml = parse (record);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PluginState");

        // Attributes in the writer's order: identity, version, then the parameters.
        ASSERT_EQ (xml->getNumAttributes(), 3 + 17);
        EXPECT_EQ (xml->getAttributeName (0), "preset");
        EXPECT_EQ (xml->getAttributeValue (0), expected[i].preset);
        EXPECT_EQ (xml->getAttributeName (1), "bank");
        EXPECT_EQ (xml->getAttributeValue (1), expected[i].bank);
        EXPECT_EQ (xml->getAttributeName (2), "PresetVersion");
        EXPECT_EQ (xml->getAttributeValue (2), "0");
        for (int a = 0; a < 17; ++a)
        {
            EXPECT_EQ (xml->getAttributeName (3 + a), ids[a]);
            EXPECT_EQ (xml->getAttributeValue (3 + a), expected[i].values[a]) << ids[a];
        }

        // Each document carries a single SeqPreset child that is the same in every preset: version
        // 2, an empty sequence, 16 steps and the name "---".
        ASSERT_EQ (xml->getNumChildElements(), 1);
        auto* seq = xml->getChildElement (0);
        EXPECT_EQ (seq->getTagName(), "SeqPreset");
        const char* const seqAttributes[][2] = { { "Version", "2" }, { "Seq", "" },     { "Speed", "0.0" }, { "Steps", "16" },
                                                 { "ArpMode", "0" }, { "Name", "---" }, { "Human", "0" } };
        ASSERT_EQ (seq->getNumAttributes(), 7);
        for (int a = 0; a < 7; ++a)
        {
            EXPECT_EQ (seq->getAttributeName (a), seqAttributes[a][0]);
            EXPECT_EQ (seq->getAttributeValue (a), seqAttributes[a][1]);
        }

        // The document is exactly what the state's own writer makes of it.
        EXPECT_EQ (xml->toString(), juce::String::fromUTF8 (record.xmlText, record.length));
    }
}

TEST (ProcessorPresets, LoadingEachPresetGivesItsDocumentValues)
{
    ptest::Instance p;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        auto xml = parse (*p->pluginState.factoryPresets[i]);
        // All ten presets load one after another into a single instance, so each load must
        // overwrite every value the one before it left.
        p->pluginState.updateStateFromXML (xml.get());

        // The preset and bank names come from the document, not from the menu record: "Vocal II"
        // loads as preset "Init" in bank "Arps".
        EXPECT_EQ (p->pluginState.presetName, expected[i].preset);
        EXPECT_EQ (p->pluginState.bankName, expected[i].bank);
        for (int a = 0; a < 17; ++a)
            EXPECT_EQ (p.param (ids[a]).getValue(), (float) juce::String (expected[i].values[a]).getDoubleValue()) << ids[a];
    }
}

TEST (ProcessorPresets, SideValuesWinOverTheirMasters)
{
    ptest::Instance p;
    // Loads a record's document without touching the preset name afterwards, unlike the menu path
    // further below.
    auto load = [&p] (int index)
    {
        auto xml = parse (*p->pluginState.factoryPresets[index]);
        p->pluginState.updateStateFromXML (xml.get());
    };

    load (0); // "Vocal I"
    // "Vocal I" has a master rate of 12/18 ("1/4") and a left rate of 15/18 ("1/8"). The left side
    // keeps its own value after loading, which gives 11025 samples on the left and 22050 on the
    // right.
    EXPECT_EQ (text (p.param (DELAY_SPEED)), "1/4");
    EXPECT_EQ (text (p.param (DELAY_LEFT_SPEED)), "1/8");
    EXPECT_EQ (text (p.param (DELAY_RIGHT_SPEED)), "1/4");
    EXPECT_EQ (text (p.param (WET_ON)), "On");
    EXPECT_TRUE (p->delay.isWetOnly());
    EXPECT_EQ (p->delay.lengthLeft.load(), 11025);
    EXPECT_EQ (p->delay.lengthRight.load(), 22050);

    load (8); // "Rainman"
    // In "Rainman" the left rate is 7/18, which reads "1/2D". Its side feedbacks, 0.121 and 0.545,
    // survive a master of 0.193.
    EXPECT_EQ (text (p.param (DELAY_LEFT_SPEED)), "1/2D");
    EXPECT_EQ (text (p.param (DELAY_RIGHT_SPEED)), "1/8");
    EXPECT_EQ (p.param (DELAY_LEFT_FEED).getValue(), 0.1209999918937683f);
    EXPECT_EQ (p.param (DELAY_RIGHT_FEED).getValue(), 0.5450000166893005f);
    EXPECT_EQ (p.param (DELAY_FEED).getValue(), 0.1929999887943268f);
    EXPECT_FALSE (p->delay.isWetOnly());

    load (9); // "Synth Loop"
    for (const auto& id : { DELAY_FEED, DELAY_LEFT_FEED, DELAY_RIGHT_FEED })
        EXPECT_EQ (p.param (id).getValue(), 1.0f);
    // With all three feedback parameters at 1.0, the left gain is the full 0.8.
    EXPECT_FLOAT_EQ (p->delay.feedbackLeft.load(), 0.8f);

    load (6); // "8Mile"
    // 0.7222222 is 13/18, which reads "1/8D".
    EXPECT_EQ (text (p.param (DELAY_LEFT_SPEED)), "1/8D");
}

TEST (ProcessorPresets, ChosenFromTheMenuTheRecordNameWinsAndIsSaved)
{
    ptest::Instance p;
    // Mirrors a choice from the menu: the document is loaded, then the preset name is replaced by
    // the record's name.
    auto choose = [&p] (int index)
    {
        auto* record = p->pluginState.factoryPresets[index];
        auto xml = parse (*record);
        p->pluginState.updateStateFromXML (xml.get());
        p->pluginState.presetName = record->name;
    };

    choose (7);
    // The document for "Quarterback" names its preset "#", yet the record name wins; the bank
    // stays as the document gives it.
    EXPECT_EQ (p->pluginState.presetName, "Quarterback");
    EXPECT_EQ (p->pluginState.bankName, "Delay Presets");

    choose (3);
    // The saved state carries the name set from the menu, so a menu choice survives a save and
    // reload.
    std::unique_ptr<juce::XmlElement> saved (p->pluginState.convertStateToXml());
    EXPECT_EQ (saved->getStringAttribute ("preset"), "Mellow");
    EXPECT_EQ (saved->getStringAttribute ("bank"), "Delay Presets");

    // "Bypass" is off in all ten presets. "Wet" is on only in the first three, "Vocal I" to "Vocal
    // III", whose documents hold 1.0 for it.
    for (int i = 0; i < 10; ++i)
    {
        choose (i);
        EXPECT_EQ (text (p.param (BYPASS)), "Off");
        EXPECT_EQ (text (p.param (WET_ON)), i < 3 ? "On" : "Off");
    }
}
