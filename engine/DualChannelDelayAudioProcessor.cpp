#include "DualChannelDelayAudioProcessor.h"

#include "BuiltInPresets.h"
#include "DualChannelDelayAudioProcessorEditor.h"
#include "MessageThreadHold.h"
#include "ParameterIdentifiers.h"
#include "TamselLookAndFeel.h"

#include <algorithm>
#include <cmath>

juce::AudioProcessor::BusesProperties DualChannelDelayAudioProcessor::delayBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

DualChannelDelayAudioProcessor::DualChannelDelayAudioProcessor()
    : morvane::DrelAudioProcessor (delayBuses())
{
    // The product's look-and-feel replaces the framework's; the state owns it, editors borrow it.
    pluginState.lookAndFeel = std::make_unique<TamselLookAndFeel>();
    pluginState.lookAndFeel->pluginState = &pluginState;

    // Folders, the preset list and the start-up preset. No parameter exists yet, so a
    // start-up "Init" file only sets the preset identity and the framework sections.
    pluginState.setUpPresetFolders ("Vantrel", "vtrl");
    pluginState.loadStartUpPreset();

    saturation.setDistortionType (3);
    delay.setBufferLength (delayBufferLength);
    ducker.setRelease (0.01);
    ducker.enabled = true;

    createParameters();

    addBuiltInPresets (pluginState);

    // Fixed settings; they replace what the callbacks above wrote into the same fields,
    // so the chorus sweeps at 0.25 Hz until "Left Rate" next changes.
    reverb.setPreDelay (0.0f);
    reverb.setDecayTime (0.3f);
    reverb.setDamping (18000.0f);
    reverb.setHighCut (15000.0f);
    reverb.setModulationDepth (0.0);
    reverb.setWidth (1.0f);
    chorus.setDepth (5.0f);
    chorus.setRate (0.25f);
    chorus.setBaseDelay (0.0f);
    delay.enabled = true;

    // "Settings.txt": written empty when missing, then read for the skin name.
    pluginState.loadSettingsFile();
}

DualChannelDelayAudioProcessor::~DualChannelDelayAudioProcessor()
{
    // The tempo timer re-runs the rate callbacks, which write into the units released right
    // after this body; stop it first, with the message thread held still (or without, once the
    // loop has stopped).
    const morvane::MessageThreadHold messageThread;
    pluginState.bpmAndTimeSignature.stopTimer();
}

const juce::String DualChannelDelayAudioProcessor::getName() const { return "Morvane Vantrel"; }
double DualChannelDelayAudioProcessor::getTailLengthSeconds() const { return 20.0; }
bool DualChannelDelayAudioProcessor::acceptsMidi() const { return false; }
bool DualChannelDelayAudioProcessor::producesMidi() const { return false; }
bool DualChannelDelayAudioProcessor::isMidiEffect() const { return false; }
bool DualChannelDelayAudioProcessor::hasEditor() const { return true; }
int DualChannelDelayAudioProcessor::getNumPrograms() { return 1; }
int DualChannelDelayAudioProcessor::getCurrentProgram() { return 0; }
void DualChannelDelayAudioProcessor::setCurrentProgram (int) {}
// Hosts show this next to their own preset handling; the product keeps it empty.
const juce::String DualChannelDelayAudioProcessor::getProgramName (int) { return {}; }
void DualChannelDelayAudioProcessor::changeProgramName (int, const juce::String&) {}
void DualChannelDelayAudioProcessor::releaseResources() {}

juce::AudioProcessorEditor* DualChannelDelayAudioProcessor::createEditor()
{
    return new DualChannelDelayAudioProcessorEditor (*this);
}

void DualChannelDelayAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    morvane::DrelAudioProcessor::getStateInformation (destData);
}

void DualChannelDelayAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    morvane::DrelAudioProcessor::setStateInformation (data, sizeInBytes);
}

bool DualChannelDelayAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                   : layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    const auto in = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                 : layouts.getMainInputChannelSet();
    return in == out;
}

//==============================================================================
void DualChannelDelayAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    filterSampleRate.store (sampleRate);
    delay.setSampleRate (sampleRate);
    const int lookAhead = ducker.prepareDucking (sampleRate);
    reverb.prepare (sampleRate, maximumExpectedSamplesPerBlock, 2);
    chorus.prepare (sampleRate, maximumExpectedSamplesPerBlock, 2);

    // JUCE tells the host only when the value differs from the one reported before.
    setLatencySamples (lookAhead);

    // No old audio is left behind: a render after a new preparation starts from silence.
    delay.reset();
    chorus.clearLines();
    saturation.prepare (sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxSliceSize, 2 };
    lowCut1.prepare (spec);
    lowCut2.prepare (spec);
    highCut1.prepare (spec);
    highCut2.prepare (spec);
    std::fill_n (&cutFilterState[0][0][0], 16, 0.0f);

    reverb.setDamping (18000.0f);
    reverb.setHighCut (15000.0f);

    // Everything the callbacks derived from the old rate follows the new one. The masters'
    // copies are not re-run (they would overwrite the sides) and the chorus keeps its rate.
    auto ranged = [this] (const juce::String& id) { return pluginState.getParameter (id)->getRangedValue(); };
    delay.setLengthLeft (delay.lengthForNoteRate (ranged (DELAY_LEFT_SPEED)));
    delay.setLengthRight (delay.lengthForNoteRate (ranged (DELAY_RIGHT_SPEED)));
    delay.setDampingFrequency (ranged (DELAY_DAMPING));
    setReleaseTime (ranged (SIDECHAIN_RELEASE));
    designCutFilters();
}

void DualChannelDelayAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numChannels < 1)
        return;

    if (! processingEnabled.load (std::memory_order_acquire))
        return;

    if (lowCutHz.hasNew() || highCutHz.hasNew())
        designCutFilters();

    const bool mono = numChannels < 2;
    float* left = buffer.getWritePointer (0);
    float* right = mono ? nullptr : buffer.getWritePointer (1);

    for (int start = 0; start < numSamples; start += maxSliceSize)
    {
        const int n = std::min (maxSliceSize, numSamples - start);
        processSlice (left + start, mono ? nullptr : right + start, n, mono);
    }
}

void DualChannelDelayAudioProcessor::processSlice (float* left, float* right, int n, bool mono)
{
    if (mono)
    {
        std::copy (left, left + n, monoInputCopy);
        right = monoInputCopy;
    }

    std::copy (left, left + n, wetLeft);
    std::copy (right, right + n, wetRight);

    inputMeter->pushSamples (left, mono ? left : right, n);
    pluginState.bpmAndTimeSignature.update (getPlayHead());

    applyCutFilters (n);
    saturation.process (wetLeft, wetRight, n);
    reverb.process (wetLeft, wetRight, n);
    delay.process (wetLeft, wetRight, n);
    chorus.process (wetLeft, wetRight, n);

    // The dry input, still untouched in the buffer, keys the ducking of the wet path.
    if (ducker.enabled)
        ducker.duck (left, right, wetLeft, wetRight, n);

    const bool wetOnly = delay.isWetOnly();
    if (mono)
    {
        if (wetOnly)
            for (int i = 0; i < n; ++i)
                left[i] = wetRight[i] + wetLeft[i];
        else
            for (int i = 0; i < n; ++i)
                left[i] = (wetRight[i] + wetLeft[i]) + left[i];

        outputMeter->pushSamples (left, left, n);
    }
    else
    {
        if (wetOnly)
        {
            std::copy (wetLeft, wetLeft + n, left);
            std::copy (wetRight, wetRight + n, right);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                left[i] += wetLeft[i];
                right[i] += wetRight[i];
            }
        }

        outputMeter->pushSamples (left, right, n);
    }
}

void DualChannelDelayAudioProcessor::applyCutFilters (int n) noexcept
{
    // The four sections run sample by sample over both channels at once, doing exactly the
    // arithmetic of JUCE's per-channel filters section after section, at a third of the cost: the
    // eight recursions overlap instead of waiting for one another. The memory is kept as it is at
    // the end of a slice (no snapping of small values to zero), so that how the host splits its
    // blocks never changes the result.
    const float* coefficients[4] = { lowCut1.state->getRawCoefficients(), lowCut2.state->getRawCoefficients(),
                                     highCut1.state->getRawCoefficients(), highCut2.state->getRawCoefficients() };
    float c[4][5];
    float s[4][2][2];
    for (int k = 0; k < 4; ++k)
    {
        std::copy (coefficients[k], coefficients[k] + 5, c[k]);
        std::copy (&cutFilterState[k][0][0], &cutFilterState[k][0][0] + 4, &s[k][0][0]);
    }

    for (int i = 0; i < n; ++i)
    {
        float x[2] = { wetLeft[i], wetRight[i] };

        for (int k = 0; k < 4; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto input = x[ch];
                const auto output = (input * c[k][0]) + s[k][ch][0];
                s[k][ch][0] = (input * c[k][1]) - (output * c[k][3]) + s[k][ch][1];
                s[k][ch][1] = (input * c[k][2]) - (output * c[k][4]);
                x[ch] = output;
            }
        }

        wetLeft[i] = x[0];
        wetRight[i] = x[1];
    }

    std::copy (&s[0][0][0], &s[0][0][0] + 16, &cutFilterState[0][0][0]);
}

//==============================================================================
void DualChannelDelayAudioProcessor::setReleaseTime (float seconds)
{
    // The time passes through milliseconds in single precision, as the control shows it.
    const double t = (double) (seconds * 1000.0f) * 0.001;
    ducker.setRelease (t);
}

//==============================================================================
namespace
{
// JUCE's Butterworth designs (Q = 1/sqrt 2, single precision), written straight into the
// coefficient storage the sections share: {b0, b1, b2, a1, a2} with a0 = 1.
void writeCoefficients (juce::dsp::IIR::Coefficients<float>& coefficients, const std::array<float, 6>& design)
{
    auto* raw = coefficients.getRawCoefficients();
    const float a0Inverse = 1.0f / design[3];
    raw[0] = design[0] * a0Inverse;
    raw[1] = design[1] * a0Inverse;
    raw[2] = design[2] * a0Inverse;
    raw[3] = design[4] * a0Inverse;
    raw[4] = design[5] * a0Inverse;
}

// Design frequencies stay below half the rate: "High cut" reaches 21 kHz, above the
// Nyquist frequency of any rate under 42 kHz, where the design would be unstable.
float limitedDesignFrequency (float frequency, double sampleRate)
{
    const auto highest = (float) (sampleRate * 0.48);
    if (! std::isfinite (frequency))
        return highest;
    return juce::jlimit (1.0f, highest, frequency);
}
} // namespace

void DualChannelDelayAudioProcessor::designCutFilters()
{
    const double rate = filterSampleRate.load();
    float low = lowCutHz.get(), high = highCutHz.get();
    lowCutHz.takeNew (low);
    highCutHz.takeNew (high);

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto lowCut = Design::makeHighPass (rate, limitedDesignFrequency (low, rate));
    const auto highCut = Design::makeLowPass (rate, limitedDesignFrequency (high, rate));
    writeCoefficients (*lowCut1.state, lowCut);
    writeCoefficients (*lowCut2.state, lowCut);
    writeCoefficients (*highCut1.state, highCut);
    writeCoefficients (*highCut2.state, highCut);
}

//==============================================================================
// The plug-in client creates one processor per instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DualChannelDelayAudioProcessor();
}
