#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "AccurateLevelMeterComponent.h"
#include "DrelComboBox.h"
#include "ImageToggleButton.h"
#include "Knob.h"
#include "PluginState.h"
#include "PresetSaveDialog.h"
#include "artwork/PanelArtwork.h"

// The editor's one panel, 1600 x 665 design pixels, shown scaled as a whole by the editor window.
// It owns every control, lays them out over the background picture, binds them to the parameters
// through the state and keeps the input meter's ducking-threshold marker with the "Threshold"
// fader. Message thread only.
class MainUI : public juce::Component,
               public juce::Button::Listener,
               public juce::Slider::Listener,
               private juce::Value::Listener
{
public:
    static constexpr int designWidth = artwork::panelWidth;
    static constexpr int designHeight = artwork::panelHeight;

    // The maker's home page behind the logo.
    static constexpr const char* homePage = "https://morvane.audio";

    // The logo: draws nothing over the background and opens its address when clicked, through
    // `open` (the default browser unless replaced).
    class LogoLink : public juce::HyperlinkButton
    {
    public:
        explicit LogoLink (const juce::URL& address);
        std::function<void (const juce::URL&)> open;

    protected:
        void clicked() override;
    };

    MainUI();
    ~MainUI() override;

    // Attaches the panel to the state: meters, preset name, note items, bindings, marker,
    // film strips and pictures. Called once, right after construction.
    void bindToState (morvane::PluginState& state);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider* slider) override;

    // Shows the state's preset name on the preset button.
    void showPresetName();

    // How the preset row asks the user. Each call answers later through its callback, or never;
    // an empty member uses JUCE's asynchronous form (a menu at the target, the file chooser and an
    // alert window, both owned by the panel, so closing the editor closes them).
    struct SaveDialog
    {
        juce::String title;
        juce::File initialFile;
        juce::String filePattern;
    };

    struct Prompts
    {
        // The chosen item's id, 0 when dismissed.
        std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>)> showMenu;
        // The chosen file, or none when cancelled.
        std::function<void (const SaveDialog&, std::function<void (const juce::File&)>)> chooseFile;
        // Whether the existing file may be replaced.
        std::function<void (const juce::File&, std::function<void (bool)>)> confirmReplace;
        // Tells the user why a preset was not saved (title, message).
        std::function<void (const juce::String&, const juce::String&)> tellNotSaved;
    };

    Prompts prompts;

    morvane::PluginState* pluginState = nullptr;
    juce::StringArray noteValueNames { "4/1", "2/1D", "4/1T", "2/1", "1/1D", "2/1T", "1/1", "1/2D", "1/1T", "1/2",
                                       "1/4D", "1/2T", "1/4", "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16" };

    std::unique_ptr<morvane::DrelComboBox> leftTimeBox;
    std::unique_ptr<morvane::DrelComboBox> rightTimeBox;
    std::unique_ptr<morvane::ImageToggleButton> wetButton;
    std::unique_ptr<AccurateLevelMeterComponent> inputMeter;
    std::unique_ptr<AccurateLevelMeterComponent> outputMeter;
    std::unique_ptr<morvane::ImageToggleButton> prevPresetButton;
    std::unique_ptr<morvane::ImageToggleButton> nextPresetButton;
    std::unique_ptr<morvane::ImageToggleButton> presetNameButton;
    std::unique_ptr<morvane::ImageToggleButton> saveButton;
    std::unique_ptr<morvane::ImageToggleButton> initButton;
    std::unique_ptr<morvane::ImageToggleButton> bypassButton;
    std::unique_ptr<morvane::Knob> thresholdFader;
    std::unique_ptr<morvane::Knob> releaseFader;
    std::unique_ptr<morvane::Knob> rateKnob;
    std::unique_ptr<morvane::Knob> feedbackKnob;
    std::unique_ptr<morvane::Knob> lowCutKnob;
    std::unique_ptr<morvane::Knob> highCutKnob;
    std::unique_ptr<morvane::Knob> detuneKnob;
    std::unique_ptr<morvane::Knob> dampingKnob;
    std::unique_ptr<morvane::Knob> leftFeedbackKnob;
    std::unique_ptr<morvane::Knob> rightFeedbackKnob;
    std::unique_ptr<morvane::Knob> distortionKnob;
    std::unique_ptr<morvane::Knob> reverbKnob;
    std::unique_ptr<morvane::Knob> levelKnob;
    std::unique_ptr<LogoLink> logoLink;

    juce::Image backgroundImage;

private:
    // The fader's value also changes silently, when a control refresh shows host automation or
    // a restore; its value object reports every change.
    void valueChanged (juce::Value&) override;

    // The background as last drawn at a scale other than 1, and that scale.
    juce::Image scaledBackground;
    float scaledBackgroundScale = 0.0f;

    void showThresholdOnInputMeter();

    // The preset row.
    void showPresetMenu();
    void stepPreset (int step);
    void choosePresetFile();
    void saveAsChosen (const juce::File& chosen);
    void writePreset (const juce::File& target);
    void tellNotSaved (const juce::String& title, const juce::String& message);
    void showAlert (const juce::String& title, const juce::String& message, const juce::String& yes,
                    const juce::String& no, std::function<void (bool)> answered);

    std::unique_ptr<juce::FileChooser> saveChooser;
    std::unique_ptr<PresetSaveDialog> saveDialog;
    // The one question or message of the preset row on screen.
    std::unique_ptr<juce::AlertWindow> alert;

    template <typename Child, typename... Args>
    std::unique_ptr<Child> addChild (juce::Rectangle<int> bounds, Args&&... args);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainUI)
};
