// The delay's 17 host parameters, its two level meters and the value callbacks through
// which every parameter change reaches the signal units.
#include "DualChannelDelayAudioProcessor.h"

#include "ParameterIdentifiers.h"
#include "DrelAudioParameter.h"
#include "TypedParameters.h"
#include "CustomBeatFractionParameterType.h"
#include "SignalMath.h"

namespace
{
// Note values "4/1" to "1/16" of the beat-fraction table, default "1/4".
CustomBeatFractionParameterType* makeNoteValueType (morvane::BPMAndTimeSignature& tempo, bool listening)
{
    // The type is created on the heap and its range set to whole steps 0 to 18, the same bounds
    // and interval the three rate parameters are registered with; listening is passed on
    // untouched.
    auto* type = new CustomBeatFractionParameterType (tempo, listening);
    type->range.start = 0.0f;
    type->range.end = 18.0f;
    type->range.interval = 1.0f;
    return type;
}
} // namespace

// Registers the parameters first, then the meters, then binds the value callbacks. Each binding
// finds its parameter by id through getParameter, so a parameter must be registered before its
// type is set or its callback is bound.
void DualChannelDelayAudioProcessor::createParameters()
{
    auto& state = pluginState;
    auto& tempo = state.bpmAndTimeSignature;

    // Registration order is the host's parameter order and the attribute order of the XML.
    auto* rateType = makeNoteValueType (tempo, false);
    // The rate type is made before its parameter exists, but it can only be attached after
    // registration, once getParameter finds DELAY_SPEED.
    state.addAudioParameter (new morvane::DrelAudioParameter (DELAY_SPEED, "Rate", 12.0f, 0.0f, 18.0f, 1.0f, 1.0f), true, true);
    state.getParameter (DELAY_SPEED)->setParameterType (rateType);

    // Master feedback and the two side feedbacks share the range 0 to 0.8 with default 0.5. The
    // master's callback overwrites both sides whenever it fires.
    state.addAudioParameter (new morvane::PercentParameter (DELAY_FEED, "Feedback", 0.5f, 0.0f, 0.8f, 0.0f, 1.0f), true, true);
    state.addAudioParameter (new morvane::PercentParameter (DELAY_LEFT_FEED, "Left Feedback", 0.5f, 0.0f, 0.8f, 0.0f, 1.0f), true, true);
    state.addAudioParameter (new morvane::PercentParameter (DELAY_RIGHT_FEED, "Right Feedback", 0.5f, 0.0f, 0.8f, 0.0f, 1.0f), true, true);

    auto* level = new morvane::DecibelsParameter (DELAY_MIX, "Level", -3.0f, -24.0f, 3.0f, 0.0f, 1.0f);
    level->showFromStart = false;
    level->minusInfinityDb = -95.0f;
    state.addAudioParameter (level, true, true);

    auto* damping = new morvane::FrequencyParameter (DELAY_DAMPING, "Damping", 8000.0f, 1500.0f, 18000.0f);
    damping->mirrored = true;
    state.addAudioParameter (damping, true, true);

    state.addAudioParameter (new morvane::PercentParameter (DELAY_MODULATION, "Detune", 0.0f, 0.0f, 0.5f, 0.0f, 1.0f), true, true);
    state.addAudioParameter (new morvane::PercentParameter (DELAY_REVERB, "Reverb", 0.0f, 0.0f, 0.6f, 0.0f, 1.0f), true, true);
    state.addAudioParameter (new morvane::FrequencyParameter (DELAY_LOWCUT, "Low cut", 20.0f, 20.0f, 2000.0f), true, true);
    state.addAudioParameter (new morvane::FrequencyParameter (DELAY_HIGHCUT, "High cut", 21000.0f, 1000.0f, 21000.0f), true, true);
    state.addAudioParameter (new morvane::DrelAudioParameter (DELAY_LEFT_SPEED, "Left Rate", 12.0f, 0.0f, 18.0f, 1.0f, 1.0f), true, true);
    state.addAudioParameter (new morvane::PercentParameter (DELAY_DISTORTION, "Distortion", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f), true, true);

    // The left rate is registered before Distortion but gets its type only here, since the type
    // needs the registered parameter. Unlike the master, the side rates get a type made with
    // listening true.
    auto* leftRate = state.getParameter (DELAY_LEFT_SPEED);
    leftRate->setParameterType (makeNoteValueType (tempo, true));
    leftRate->comboIdsStartAtOne = true;

    state.addAudioParameter (new morvane::DrelAudioParameter (DELAY_RIGHT_SPEED, "Right Rate", 12.0f, 0.0f, 18.0f, 1.0f, 1.0f), true, true);
    auto* rightRate = state.getParameter (DELAY_RIGHT_SPEED);
    rightRate->setParameterType (makeNoteValueType (tempo, true));
    rightRate->comboIdsStartAtOne = true;

    state.addAudioParameter (new morvane::SecondsParameter (SIDECHAIN_RELEASE, "Release", 0.01f, 0.001f, 0.5f, 0.0f, 0.5f), true, true);

    auto* threshold = new morvane::DecibelsParameter (SIDECHAIN_THRESHOLD, "Threshold", -24.0f, -96.0f, 0.0f, 0.0f, 3.0f);
    threshold->showFromStart = false;
    threshold->minusInfinityDb = -96.0f;
    state.addAudioParameter (threshold, true, true);

    state.addAudioParameter (new morvane::OnOffParameter (WET_ON, "Wet", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f), true, true);
    state.addAudioParameter (new morvane::OnOffParameter (BYPASS, "Bypass", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f), true, true);

    // Any value other than 0 bypasses.
    state.bindToFunction (BYPASS, [this] (float v) { processingEnabled.store (v == 0.0f, std::memory_order_release); }, true);

    // Meters are appended to the state's list input first, then output, and the processor keeps
    // both pointers in its own members.
    inputMeter = new morvane::LevelMeter ("Input");
    state.levelMeters.add (inputMeter);
    outputMeter = new morvane::LevelMeter ("Output");
    state.levelMeters.add (outputMeter);

    // The masters copy their normalised value into both sides with plain setValue: the
    // sides' callbacks and controls follow, the host is not told of the side changes.
    state.bindToFunction (DELAY_SPEED, [this] (float)
    {
        // getValue gives the master's normalised value, the form setValue takes, so the callback
        // ignores its own argument. A master change therefore moves both side rates, and through
        // them the side callbacks below.
        const auto n = pluginState.getParameter (DELAY_SPEED)->getValue();
        pluginState.getParameter (DELAY_LEFT_SPEED)->setValue (n);
        pluginState.getParameter (DELAY_RIGHT_SPEED)->setValue (n);
    }, false);

    // c = 1 - 2f / rate, which the unit keeps within [0, 1).
    state.bindToFunction (DELAY_DAMPING, [this] (float hz) { delay.setDampingFrequency (hz); }, true);

    // The chorus sweeps at the left echo's note rate.
    state.bindToFunction (DELAY_LEFT_SPEED, [this] (float rateHz)
    {
        // The side rate's callback value goes through lengthForNoteRate to set the left echo
        // length. The right side has its own binding, which leaves the chorus alone.
        delay.setLengthLeft (delay.lengthForNoteRate (rateHz));
        chorus.setRate (rateHz);
    }, true);

    state.bindToFunction (DELAY_RIGHT_SPEED, [this] (float rateHz)
    {
        delay.setLengthRight (delay.lengthForNoteRate (rateHz));
    }, true);

    state.bindToFunction (DELAY_FEED, [this] (float)
    {
        // Same pattern as the rate master: both side feedbacks take the master's normalised value,
        // and their own bindings then set the delay's two feedback amounts.
        const auto n = pluginState.getParameter (DELAY_FEED)->getValue();
        pluginState.getParameter (DELAY_LEFT_FEED)->setValue (n);
        pluginState.getParameter (DELAY_RIGHT_FEED)->setValue (n);
    }, false);

    state.bindToFunction (DELAY_LEFT_FEED, [this] (float v) { delay.setFeedbackLeft (v); }, true);
    state.bindToFunction (DELAY_RIGHT_FEED, [this] (float v) { delay.setFeedbackRight (v); }, true);
    // Level arrives in decibels and is converted to a gain before it reaches the delay.
    state.bindToFunction (DELAY_MIX, [this] (float db) { delay.setLevel ((float) morvane::decibelsToGain (db)); }, true);
    state.bindToFunction (DELAY_MODULATION, [this] (float v) { chorus.setMix (v); }, true);

    // The cut frequencies are only stored through set; none of these callbacks redesigns a filter.
    state.bindToFunction (DELAY_LOWCUT, [this] (float hz) { lowCutHz.set (hz); }, true);
    state.bindToFunction (DELAY_HIGHCUT, [this] (float hz) { highCutHz.set (hz); }, true);

    state.bindToFunction (DELAY_DISTORTION, [this] (float v) { saturation.setAmount (v); }, true);
    state.bindToFunction (DELAY_REVERB, [this] (float v) { reverb.setMix (v); }, true);
    // Release goes through the processor's own setReleaseTime rather than straight to a unit.
    state.bindToFunction (SIDECHAIN_RELEASE, [this] (float seconds) { setReleaseTime (seconds); }, true);
    state.bindToFunction (SIDECHAIN_THRESHOLD, [this] (float db) { ducker.setThreshold (db); }, true);
    // Any nonzero value turns wet-only on, so a value of 0.5 counts as on.
    state.bindToFunction (WET_ON, [this] (float v) { delay.setWetOnly (v != 0.0f); }, true);

    // Nothing processes yet, so the first design can go straight into the filters.
    designCutFilters();
}
