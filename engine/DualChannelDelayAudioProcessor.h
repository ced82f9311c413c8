#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

#include "DrelAudioProcessor.h"
#include "HandOver.h"
#include "LevelMeter.h"
#include "Delay.h"
#include "StereoChorus.h"
#include "MegaAR1Reverb.h"
#include "MultiSaturation.h"
#include "SideChainCompressor.h"

// The delay plug-in's processor: two tempo-synchronised feedback delays with cut filters,
// oversampled saturation, reverb, chorus and ducking on a copy of the input, added back to
// the untouched input (or replacing it when "Wet" is on).
class DualChannelDelayAudioProcessor : public morvane::DrelAudioProcessor
{
public:
    using CutFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                     juce::dsp::IIR::Coefficients<float>>;

    // Samples per channel of the working buffers.
    static constexpr int workingBufferSize = 16384;
    // The longest stretch the chain processes at once; longer host blocks are cut into
    // consecutive slices of at most this length.
    static constexpr int maxSliceSize = 4096;
    // Samples in each of the delay unit's two lines (20 s at 44.1 kHz).
    static constexpr int delayBufferLength = 882000;

    DualChannelDelayAudioProcessor();
    ~DualChannelDelayAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The signal units and buffers are open to the editor and to tests; only the value
    // callbacks and the audio thread write them.
    morvane::LevelMeter* inputMeter = nullptr;
    morvane::LevelMeter* outputMeter = nullptr;
    float monoInputCopy[workingBufferSize] = {};
    // Written by the "Bypass" callback on any thread, read by the audio thread.
    std::atomic<bool> processingEnabled { true };
    MultiSaturation saturation;
    // Rate the cut filters are designed for; prepareToPlay moves it.
    std::atomic<double> filterSampleRate { 44100.0 };
    SideChainCompressor ducker;
    float wetLeft[workingBufferSize] = {};
    float wetRight[workingBufferSize] = {};
    morvane::Delay delay;
    MegaAR1Reverb reverb;
    morvane::StereoChorus chorus;
    // They hold the coefficient objects the "Low cut" and "High cut" designs go into; the
    // cascade itself runs in applyCutFilters.
    CutFilter lowCut1, lowCut2, highCut1, highCut2;

    // Low cut, low cut, high cut, high cut, in place on the first numSamples of the wet buffers.
    void applyCutFilters (int numSamples) noexcept;

private:
    // One input bus "Input" and one output bus "Output", stereo by default.
    static BusesProperties delayBuses();
    void createParameters();
    void processSlice (float* left, float* right, int numSamples, bool mono);

    // Shared by the "Release" callback and prepareToPlay.
    void setReleaseTime (float seconds);

    // Cut-filter hand-over: callbacks on any thread only hand over the wanted frequency; the
    // audio thread (or prepareToPlay, while nothing processes) designs the coefficients into
    // the storage the cascade reads, so that storage is never replaced, nor written while it
    // is being read, and nothing is allocated on the audio thread.
    void designCutFilters();

    // Filter memory of the four sections for each channel (transposed direct form II).
    float cutFilterState[4][2][2] = {};

    morvane::HandOver<float> lowCutHz { 20.0f };
    morvane::HandOver<float> highCutHz { 21000.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DualChannelDelayAudioProcessor)
};
