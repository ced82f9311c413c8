#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

#include "ParameterType.h"
#include "PopupDisplayComponent.h"

namespace morvane
{
class ModulationMatrixState;

// One automatable value of the plug-in. The value is kept normalised (0..1); the ranged value in
// the parameter's own unit is computed on demand through `range` or an attached ParameterType.
// Every change runs the value callbacks, in the order they were added, on the thread that made it.
class DrelAudioParameter : public juce::AudioProcessorParameter,
                           public juce::Slider::Listener,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::MouseListener,
                           public juce::Value::Listener,
                           public juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void parameterChanged (DrelAudioParameter& parameter) = 0;
        virtual void popupMenuResult (DrelAudioParameter& parameter, int result) = 0;
    };

    using ValueCallback = std::function<void (float)>;

    // Default, minimum, maximum and interval are in the ranged unit.
    DrelAudioParameter (const juce::String& parameterIdentifier, juce::String parameterName,
                        float defaultRangedValue, float minimum, float maximum,
                        float interval, float skew);
    ~DrelAudioParameter() override;

    //==============================================================================
    // Host side (any thread).
    float getValue() const override;
    // Stores a new normalised value and runs the value callbacks when it differs from the stored
    // one. A value that is not finite is ignored. The host is not told; callers that must tell it
    // use the notifying calls of juce::AudioProcessorParameter.
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    // Text of the given normalised value (pass getValue() for the current text); "Disabled"
    // while the bound slider is disabled.
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    // Normalised value (0..1) for a number typed in the parameter's own unit.
    float getValueForText (const juce::String& text) const override;

    //==============================================================================
    // Framework side.
    // The current value in the parameter's own unit.
    virtual float getRangedValue() const;
    // The ranged value of an arbitrary normalised value (type, logarithmic or plain mapping).
    virtual float getRangedValueFor (float normalisedValue) const;
    // Normalised value of a ranged value through `range`, clamped to 0..1.
    float normalise (float rangedValue) const;
    // Runs every value callback again with the current ranged value, under `lock`.
    void updateAudioSection();

    void setRange (float start, float end, float interval, float skew);
    // Attaches a type; the parameter takes ownership and copies the type's range.
    // The value, the default and the callbacks are left alone.
    void setParameterType (ParameterType* newType);
    ParameterType* getParameterType() const noexcept { return type.get(); }

    //==============================================================================
    // Control side (message thread): binding, control callbacks, control refresh, value bubble
    // and menu.
    // The control refresh: sets every bound control to the current value without writing it back.
    void handleAsyncUpdate() override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonStateChanged (juce::Button*) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void valueChanged (juce::Value&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    virtual void bind (juce::ComboBox* comboBox, bool asyncUpdates);
    virtual void bindLinked (juce::ComboBox* comboBox);
    // Detaches every control; a host gesture a drag left open is ended.
    void unBind();

    // The bubble text: the name, ": " and the combo box's text or the value text.
    juce::String getDisplayText() const;

    // Shows the parameter menu at target and, once the user has chosen, applies the modulation
    // entries and hands the result (0 when dismissed, or when an add found no free row) to
    // onResult. Nothing is applied or handed on when the parameter or target has gone meanwhile.
    void openPopupMenu (juce::Component* target, std::function<void (int)> onResult = {});

    // Shows a menu and later calls back with the chosen id, 0 when dismissed. Empty means
    // juce::PopupMenu::showMenuAsync at the target.
    using MenuPresenter = std::function<void (const juce::PopupMenu&, juce::Component* target, std::function<void (int)>)>;
    MenuPresenter menuPresenter;

    // Message thread, from the state's refresh timer: runs the control refresh when a change has
    // marked the parameter since the last one, ends a gesture whose slider has gone and keeps the
    // "Disabled" flag current. True while any control is bound.
    bool refreshControlsIfMarked();
    // A change has asked for a control refresh that has not run yet.
    bool isControlRefreshMarked() const noexcept { return controlRefreshMarked.load(); }
    // The control value: the normalised value through `range` (the slider's units).
    double getControlValue() const;
    // The combo-box item id of a control value.
    int getComboIdFor (double controlValue) const;

    //==============================================================================
    const juce::String identifier;
    int midiController = -1;
    bool showValueBubble = true;
    juce::Component::SafePointer<juce::Label> valueLabel;
    ModulationMatrixState* modulationMatrix = nullptr;
    int modulationIndex = 0;
    juce::Component::SafePointer<juce::Slider> boundSlider;
    juce::Component::SafePointer<juce::Slider> linkedSlider;
    juce::Component::SafePointer<juce::Button> boundButton;
    juce::Component::SafePointer<juce::Button> linkedButton;
    juce::Component::SafePointer<juce::ComboBox> boundComboBox;
    juce::Component::SafePointer<juce::ComboBox> linkedComboBox;
    std::unique_ptr<PopupDisplayComponent> valueBubble;
    juce::Array<juce::Component::SafePointer<juce::Component>> mouseSources;
    bool comboIdsStartAtOne = false;
    bool popupMenuEnabled = true;
    std::unique_ptr<ParameterType> type;
    std::atomic<bool> updatingControls { false };
    std::atomic<bool> asyncControlUpdates { true };
    float defaultValue = 0.0f;
    juce::String name;
    std::atomic<float> value { 0.0f };
    juce::CriticalSection lock;
    juce::NormalisableRange<float> range { 0.0f, 1.0f, 0.0f, 1.0f };
    juce::Array<Listener*> listeners;
    juce::Array<ValueCallback> valueCallbacks;

    // Kept by the message thread: the bound slider is disabled (itself or a parent). Host
    // threads read it for the "Disabled" text instead of asking the slider.
    std::atomic<bool> boundSliderDisabled { false };

private:
    struct MenuLayout;

    void runValueCallbacks();
    void updateDisabledFlag();
    void endOpenGesture();
    bool hasBoundControls() const;
    juce::PopupMenu buildPopupMenu (juce::Component* target, MenuLayout& layout) const;
    int applyPopupMenuResult (int result, const MenuLayout& layout);

    // Set by every change that wants a control refresh, taken by the refresh. Lock-free, so a
    // change on the audio thread never posts a message or takes a lock.
    std::atomic<bool> controlRefreshMarked { false };
    // A host gesture begun by a slider drag and not yet ended (message thread).
    bool gestureOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DrelAudioParameter)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrelAudioParameter)
};
} // namespace morvane
