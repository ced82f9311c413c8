#include "PluginState.h"
#include "DrelAudioProcessor.h"
#include "LevelMeter.h"
#include "SarrowDefaultLookAndFeel.h"
#include "DataFolder.h"
#include "MessageThreadHold.h"

namespace morvane
{
void SequencerSteps::addStep (int first, int second, float value, bool flag)
{
    const juce::ScopedLock sl (lock);
    steps.add (new SequencerStep { first, second, value, flag });
}

//==============================================================================
PluginState::PluginState (DrelAudioProcessor& owner)
    : processor (&owner),
      dummyParameter (std::make_unique<DrelAudioParameter> ("dummy", "dum", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f))
{
    // The tempo holder has started its 250 ms timer itself.
    presetFiles.ensureStorageAllocated (500);
    parameters.ensureStorageAllocated (300);

    properties.set (UI_SCALE_RATIO, 1.0);

    lookAndFeel = std::make_unique<SarrowDefaultLookAndFeel>();
    lookAndFeel->pluginState = this;

    makerFolder = platform::getMakerFolder();
    dataFolder = makerFolder;
}

PluginState::~PluginState()
{
    // The refresh timer is served by the message thread, which may be another thread than this
    // one: stop it while that thread is held still (or without, once the loop has stopped).
    const MessageThreadHold messageThread;
    controlRefreshTimer.stopTimer();
}

//==============================================================================
void PluginState::addAudioParameter (DrelAudioParameter* parameter, bool, bool)
{
    jassert (parameter != nullptr);

    processor->addParameter (parameter);
    parameters.add (parameter);
    parameter->listeners.addIfNotAlreadyThere (this);
    parameterChanged (*parameter);
}

DrelAudioParameter* PluginState::getParameter (const juce::String& identifier) const
{
    for (auto* parameter : parameters)
        if (parameter->identifier == identifier)
            return parameter;

    return dummyParameter.get();
}

void PluginState::bindToFunction (const juce::String& identifier, std::function<void (float)> callback, bool callNow)
{
    jassert (callback != nullptr);

    if (callback == nullptr)
        return;

    auto* parameter = getParameter (identifier);
    parameter->valueCallbacks.add (callback);

    if (callNow)
        callback (parameter->getRangedValue());
}

void PluginState::addStringParameter (const juce::String& name, const juce::String& value)
{
    stringParameters.add (new StringParameter (name, value));
}

void PluginState::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void PluginState::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void PluginState::parameterChanged (DrelAudioParameter&) {}

// The menu's MIDI-learn entries lead nowhere in this framework.
void PluginState::popupMenuResult (DrelAudioParameter&, int) {}

//==============================================================================
void PluginState::bind (const juce::String& identifier, juce::Slider* slider, bool)
{
    if (slider == nullptr)
        return;

    auto& p = *getParameter (identifier);
    p.valueLabel = nullptr;
    p.showValueBubble = true;
    p.asyncControlUpdates = true;
    p.boundSlider = slider;

    slider->addListener (&p);
    slider->setName (p.name);
    slider->setComponentID (p.name);
    slider->addMouseListener (&p, false);
    slider->setRange (p.range.start, p.range.end, p.range.interval);
    slider->setSkewFactor (p.range.skew, false);
    slider->setValue (p.getControlValue(), juce::dontSendNotification);

    // The matrix of this framework holds no per-destination modulation value to show, so a knob
    // is never linked to one here.

    showAtOnce (p);
}

void PluginState::bind (const juce::String& identifier, juce::Button* button, bool)
{
    if (button == nullptr)
        return;

    auto& p = *getParameter (identifier);
    p.asyncControlUpdates = true;
    p.boundButton = button;

    button->setName (p.name);
    button->addMouseListener (&p, false);
    // Told to the button's other listeners at once, before the parameter listens.
    button->setToggleState (p.getValue() != 0.0f, juce::sendNotificationSync);
    button->addListener (&p);

    showAtOnce (p);
}

void PluginState::bind (const juce::String& identifier, juce::ComboBox* comboBox, bool)
{
    if (comboBox == nullptr)
        return;

    auto& p = *getParameter (identifier);
    p.bind (comboBox, true);
    showAtOnce (p);
}

void PluginState::showAtOnce (DrelAudioParameter& p)
{
    // A change made before binding (a preset loaded while no editor was open) leaves its refresh
    // pending, and until that refresh runs the parameter ignores its controls: a click in that
    // time would toggle from the old state and be lost. The refresh sets controls without telling
    // the host.
    p.refreshControlsIfMarked();
    startRefreshingControls();
}

void PluginState::startRefreshingControls()
{
    if (! controlRefreshTimer.isTimerRunning())
        controlRefreshTimer.startTimer (controlRefreshIntervalMs);
}

void PluginState::refreshMarkedControls()
{
    bool anyBound = dummyParameter->refreshControlsIfMarked();

    for (auto* parameter : parameters)
        anyBound = parameter->refreshControlsIfMarked() || anyBound;

    if (! anyBound)
        controlRefreshTimer.stopTimer();
}
} // namespace morvane
