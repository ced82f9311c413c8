// Preset files, the data folders and the settings file.
#include "PluginState.h"
#include "FileWriter.h"
#include "FolderListing.h"
#include "XmlText.h"

namespace morvane
{
void PluginState::updatePresetList()
{
    listFilesAsFileArray (presetsFolder, presetFiles, "*." + presetExtension, false);
}

bool PluginState::loadPreset (juce::File file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    auto parsed = parseXmlFile (file);

    if (parsed.element == nullptr)
    {
        // The reader's message for the file that failed last, replacing any earlier one.
        if (hasDataFolder())
        {
            platform::makePrivateFolder (dataFolder);
            platform::writeTextFile (getPresetDebugFile(), parsed.error);
        }
        return false;
    }

    // A document that is not a state is not a preset: nothing about the current one changes.
    if (! isStateElement (parsed.element.get()))
        return false;

    // Found by full path, so equal names in two banks keep their own positions.
    const auto position = presetFiles.indexOf (file);

    if (position >= 0)
        currentPresetIndex = factoryPresets.size() + position;

    currentPresetFile = file;

    updateStateFromXML (parsed.element.get());

    presetName = file.getFileNameWithoutExtension();
    bankName = file.getParentDirectory().getFileName();
    return true;
}

void PluginState::saveSettingsFile (juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    // Written beside the old file and renamed over it, so a failed write leaves the old one whole.
    platform::writeXmlFile (*element, getSettingsFile());
}

void PluginState::setUpPresetFolders (const juce::String& productFolder, const juce::String& extension)
{
    productFolderName = productFolder;
    presetExtension = extension;

    // No data home: the built-in presets alone, and nothing made anywhere.
    if (makerFolder == juce::File())
    {
        dataFolder = presetsFolder = juce::File();
        presetFiles.clear();
        return;
    }

    dataFolder = makerFolder.getChildFile (productFolderName);

    // Made private to the user, with every folder above it that is missing; a failure shows when
    // SAVE makes it again.
    presetsFolder = dataFolder.getChildFile ("Presets");
    platform::makePrivateFolder (presetsFolder);
    updatePresetList();
}

bool PluginState::loadStartUpPreset()
{
    if (! hasDataFolder() || ! loadPreset (presetsFolder.getChildFile ("Init." + presetExtension)))
        return false;

    currentPresetIndex = 0;
    currentPresetFile = juce::File();
    presetName = "Init";
    return true;
}

void PluginState::loadSettingsFile()
{
    const auto settings = getSettingsFile();

    if (settings == juce::File())
        return;

    if (! settings.existsAsFile())
    {
        juce::XmlElement empty ("Settings");
        saveSettingsFile (&empty);
    }

    const auto parsed = parseXmlFile (settings);

    if (parsed.element != nullptr && parsed.element->hasAttribute ("SkinName"))
        skinName = parsed.element->getStringAttribute ("SkinName");
}
} // namespace morvane
