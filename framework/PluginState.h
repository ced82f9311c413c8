#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "BPMAndTimeSignature.h"
#include "DrelAudioParameter.h"
#include "ListenerCalls.h"
#include "StateSections.h"
#include "XmlText.h"

//==============================================================================
// A built-in preset: its name and the document text compiled into the program.
struct FactoryPreset
{
    juce::String name;
    const char* xmlText = nullptr;
    int length = 0;
};

// One step of the step sequencer.
struct SequencerStep
{
    int first = 0;
    int second = 0;
    float value = 0.0f;
    bool flag = false;
};

namespace morvane
{
using ::FactoryPreset;
using ::SequencerStep;

class DrelAudioProcessor;
class SarrowDefaultLookAndFeel;
class LevelMeter;

// Key of the editor's scale ratio in the state's property map.
inline constexpr const char* UI_SCALE_RATIO = "uiRatio";

//==============================================================================
// A named text value saved as an attribute of the state.
class StringParameter
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void stringParameterChanged (const juce::String& name, const juce::String& value) = 0;
    };

    StringParameter (const juce::String& parameterName, const juce::String& initialValue)
        : name (parameterName), value (initialValue), defaultValue (initialValue), identifier (parameterName) {}

    juce::Array<Listener*> listeners;
    juce::String name;
    juce::String value;
    juce::String defaultValue;
    juce::Identifier identifier;

    JUCE_DECLARE_NON_COPYABLE (StringParameter)
};

//==============================================================================
// The step sequencer's state, saved as the "SeqPreset" child.
class SequencerSteps
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void sequencerChanged() = 0;
    };

    SequencerSteps() = default;

    void addStep (int first, int second, float value, bool flag);

    juce::OwnedArray<SequencerStep> steps;
    int arpMode = 0;
    int numSteps = 16;
    double speed = 0.0;
    juce::String name { "---" };
    bool human = false;
    int version = 2;
    juce::Array<Listener*> listeners;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (SequencerSteps)
};

//==============================================================================
// Everything of one plug-in instance that is not audio processing: the registered parameters,
// the preset identity and store, the saved sections, the tempo holder, meters and look-and-feel.
class PluginState : public DrelAudioParameter::Listener
{
public:
    // Told around every restore of the state.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void beforePresetLoaded() {}
        virtual void presetLoaded() = 0;
    };

    explicit PluginState (DrelAudioProcessor& owner);
    ~PluginState() override;

    //==============================================================================
    // Registration and lookup.
    // Adds the parameter to the processor (which owns it from then on) and to `parameters`.
    void addAudioParameter (DrelAudioParameter* parameter, bool = false, bool = false);
    // The first registered parameter with exactly this identifier, else the inert "dummy".
    DrelAudioParameter* getParameter (const juce::String& identifier) const;
    // Appends the callback to the parameter's value callbacks; with callNow it runs once at once.
    void bindToFunction (const juce::String& identifier, std::function<void (float)> callback, bool callNow);
    void addStringParameter (const juce::String& name, const juce::String& value);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void parameterChanged (DrelAudioParameter&) override;
    void popupMenuResult (DrelAudioParameter&, int result) override;

    //==============================================================================
    // What the "PluginState" element holds, copied: quick to take (texts share their storage, the
    // steps are copied flat), so that a save holds the audio callback only for the copy and makes
    // the element's texts afterwards.
    struct StateCopy
    {
        std::unique_ptr<juce::XmlElement> element; // all but the steps' text,
        juce::XmlElement* sequencer = nullptr;     // which goes into this child of it
        std::vector<SequencerStep> steps;
    };
    StateCopy copyState();
    // The state element of a copy.
    static std::unique_ptr<juce::XmlElement> toStateXml (StateCopy copy);

    // The "PluginState" element. The caller owns the returned element.
    juce::XmlElement* convertStateToXml();
    // Whether an element is a state: a "PluginState" element, its tag compared without case.
    static bool isStateElement (const juce::XmlElement* element);
    // Restores from a state element; anything else is ignored.
    void updateStateFromXML (juce::XmlElement* element);

    //==============================================================================
    // Preset files, folders and the settings file.
    void updatePresetList();
    bool loadPreset (juce::File file);
    void saveSettingsFile (juce::XmlElement* element);

    // Start-up: the product's data and "Presets" folders (created when missing), its preset
    // extension, and the preset list.
    void setUpPresetFolders (const juce::String& productFolder, const juce::String& extension);
    // Start-up: loads "Init." + extension from the presets folder; on success the preset is
    // "Init" at position 0 with no current file.
    bool loadStartUpPreset();
    // Start-up: writes an empty "Settings" document when "Settings.txt" is missing, then takes
    // the skin name from it.
    void loadSettingsFile();

    //==============================================================================
    // Control binding (message thread). Each control is bound to the parameter with this
    // identifier, or to the inert "dummy" when there is none, and shows its value at once, ready
    // for the user's first change. While controls are bound, a timer collects the control
    // refreshes that parameter changes from any thread have asked for.
    void bind (const juce::String& identifier, juce::Slider* slider, bool = false);
    void bind (const juce::String& identifier, juce::Button* button, bool = false);
    void bind (const juce::String& identifier, juce::ComboBox* comboBox, bool = false);
    // One round of the refresh timer: refreshes every marked parameter's controls; the timer
    // stops once no parameter has a control bound.
    void refreshMarkedControls();
    bool isRefreshingControls() const { return controlRefreshTimer.isTimerRunning(); }
    static constexpr int controlRefreshIntervalMs = 20;

    // The reader of every document in the data folder ("Settings.txt", the editor's
    // "GUISize.txt"): a regular file of at most maxBytes, whose bytes are checked as text before
    // they are parsed.
    ParsedXml readDataFolderXml (const juce::String& fileName, size_t maxBytes = maximumTextFileBytes) const
    {
        return parseXmlFile (fileInDataFolder (fileName), maxBytes);
    }

    // Without a data home (see platform/DataFolder.h) there is no data folder: every file in it
    // is then none, which nothing reads and every writer refuses. JUCE would make a child of
    // no folder a file at the root of the file system.
    bool hasDataFolder() const { return dataFolder != juce::File(); }
    juce::File fileInDataFolder (const juce::String& fileName) const
    {
        return hasDataFolder() ? dataFolder.getChildFile (fileName) : juce::File();
    }

    juce::File getSettingsFile() const { return fileInDataFolder ("Settings.txt"); }
    juce::File getPresetDebugFile() const { return fileInDataFolder ("Preset Debug.txt"); }

    //==============================================================================
    BPMAndTimeSignature bpmAndTimeSignature;
    std::unique_ptr<SarrowDefaultLookAndFeel> lookAndFeel;
    juce::Array<DrelAudioParameter*> parameters;
    juce::String skinName;
    bool useExpansionsFolder = true;
    float uiScale = 1.0f;
    juce::OwnedArray<FactoryPreset> factoryPresets;
    juce::Array<SampleSlot*> sampleSlots;
    juce::File makerFolder;
    juce::File dataFolder;
    juce::String presetExtension { "sarrow" };
    int presetVersion = 0;
    int loadedPresetVersion = 0;
    juce::String productFolderName;
    SequencerSteps sequencerSteps;
    juce::OwnedArray<LevelMeter> levelMeters;
    juce::HashMap<juce::String, juce::var> properties;
    int currentPresetIndex = 0;
    juce::File currentPresetFile;
    juce::Array<juce::File> presetFiles;
    std::unique_ptr<ModulationMatrixState> modulationMatrixState;
    juce::String presetName { "Init" };
    juce::String bankName { "Arps" };
    juce::Array<Listener*> listeners;
    juce::File presetsFolder;
    DrelAudioProcessor* processor = nullptr;
    juce::OwnedArray<StringParameter> stringParameters;
    juce::OwnedArray<EffectRackOrder> rackOrders;
    juce::OwnedArray<EnvelopeStages> envelopeStages;
    juce::OwnedArray<TableSlot> tableSlots;
    juce::OwnedArray<FloatArrayParameter> floatArrays;
    juce::OwnedArray<FloatArrayGroup> floatArrayGroups;
    std::unique_ptr<DrelAudioParameter> dummyParameter;

private:
    struct ControlRefreshTimer : juce::Timer
    {
        explicit ControlRefreshTimer (PluginState& s) : state (s) {}
        void timerCallback() override { state.refreshMarkedControls(); }
        PluginState& state;
    };

    void startRefreshingControls();
    // Runs the parameter's pending control refresh at once and keeps the refresh timer going.
    void showAtOnce (DrelAudioParameter& parameter);

    template <typename Call>
    void tellListeners (Call&& call)
    {
        callListenersLastToFirst (listeners, std::forward<Call> (call));
    }

    void restoreParameters (const juce::XmlElement& element);
    void restoreSequencer (const juce::XmlElement& element, SaveBudget& budget);
    // What a restore may keep of its element's texts, lists and sections (see SaveBudget).
    size_t savedStateBudget() const;
    // A restored preset name or bank keeps at most this much once written (a file's name, which
    // a preset load gives it, is far shorter).
    static constexpr size_t maximumPresetNameBytes = 4096;

    // Last, so it is stopped and gone before anything it visits.
    ControlRefreshTimer controlRefreshTimer { *this };

    JUCE_DECLARE_NON_COPYABLE (PluginState)
};
} // namespace morvane
