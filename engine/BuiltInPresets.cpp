/*
 * Registers the preset documents compiled into the program with the plugin state. A fixed table
 * pairs each menu name with its embedded XML text and byte length. addBuiltInPresets gives each
 * entry a new FactoryPreset record holding that name, text and length, and appends the records to
 * factoryPresets in table order.
 */
#include "BuiltInPresets.h"

#include "PluginState.h"
#include <BinaryData.h>

namespace
{
struct PresetText
{
    const char* name;
    const char* text;
    int length;
};

// Menu names differ from the "preset" attribute in most documents; the menu name wins
// when the editor loads one.
const PresetText presetTexts[] = {
    { "Vocal I",     BinaryData::Preset_Vocal_I_xml,     BinaryData::Preset_Vocal_I_xmlSize },
    { "Vocal II",    BinaryData::Preset_Vocal_II_xml,    BinaryData::Preset_Vocal_II_xmlSize },
    { "Vocal III",   BinaryData::Preset_Vocal_III_xml,   BinaryData::Preset_Vocal_III_xmlSize },
    { "Mellow",      BinaryData::Preset_Mellow_xml,      BinaryData::Preset_Mellow_xmlSize },
    { "Gatekeeper",  BinaryData::Preset_Gatekeeper_xml,  BinaryData::Preset_Gatekeeper_xmlSize },
    { "8Ball",       BinaryData::Preset_8Ball_xml,       BinaryData::Preset_8Ball_xmlSize },
    { "8Mile",       BinaryData::Preset_8Mile_xml,       BinaryData::Preset_8Mile_xmlSize },
    { "Quarterback", BinaryData::Preset_Quarterback_xml, BinaryData::Preset_Quarterback_xmlSize },
    { "Rainman",     BinaryData::Preset_Rainman_xml,     BinaryData::Preset_Rainman_xmlSize },
    { "Synth Loop",  BinaryData::Preset_Synth_Loop_xml,  BinaryData::Preset_Synth_Loop_xmlSize },
};
} // namespace

void addBuiltInPresets (morvane::PluginState& state)
{
    for (const auto& p : presetTexts)
    {
        // Nothing here checks for records already present, so a second call would list all ten
        // presets twice.
        auto* record = new morvane::FactoryPreset();
        record->name = p.name;
        record->xmlText = p.text;
        record->length = p.length;
        state.factoryPresets.add (record);
    }
}
