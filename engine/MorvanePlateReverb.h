#pragma once

#include <array>
#include <atomic>

#include "AllpassFilterDelay.h"
#include "HandOver.h"
#include "InterpolatedDelay.h"
#include "ReverbBase.h"
#include "SineLFO.h"

// Stereo plate reverb in the figure-of-eight tank form: the inputs are summed to mono,
// pre-delayed, darkened, diffused by four allpasses and fed into a recirculating tank of two
// modulated and two fixed allpasses and four delay lines with damping. Fourteen signed taps
// inside the tank give the left and right reverb signals, mixed with the dry input by the
// shared law of morvane::ReverbBase.
//
// All times are given at 88.2 samples per millisecond and converted to the running rate.
class MorvanePlateReverb : public morvane::ReverbBase
{
public:
    MorvanePlateReverb();
    ~MorvanePlateReverb() override;

    using morvane::ReverbBase::process;

    void process (float* left, float* right, int numSamples) override;
    void setSampleRate (double newRate) override;

    void setPreDelay (float milliseconds) override;     // 0 to 500 ms
    void setHighCut (float coefficient) override;        // input filter coefficient, 0 passes all
    void setDamping (float factor) override;             // both damping coefficients := factor²
    void setModulationDepth (double milliseconds) override;
    void reset() override;

    // Frequency of the tank's LFO in Hz; it is handed to the LFO by the next setSampleRate.
    void setLfoRate (float hz) noexcept              { lfoRate.store (hz, std::memory_order_relaxed); }
    float getLfoRate() const noexcept                { return lfoRate.load (std::memory_order_relaxed); }

    // Factor on both tap sums.
    void setOutputTapGain (float gain) noexcept      { outputTapGain.store (gain, std::memory_order_relaxed); }
    float getOutputTapGain() const noexcept          { return outputTapGain.load (std::memory_order_relaxed); }

    float getInputFilterCoefficient() const noexcept { return inputCoefficient.get(); }
    float getDampingCoefficient() const noexcept     { return dampingCoefficient.get(); }
    double getModulationDepth() const noexcept       { return modulationDepth.load (std::memory_order_relaxed); }

    // One-pole record: low-pass y = x + c (s - x), or the loop's high-pass h = c (x - s), s = x - h.
    struct OnePole
    {
        float coefficient = 0.0f;
        float state = 0.0f;
    };

    // The delay elements in the order of the time table (entries 1 to 12).
    enum Element
    {
        tankDelay1Entry = 1,
        tankDelay2Entry,
        tankDelay3Entry,
        tankDelay4Entry,
        inputAllpass1Entry,
        inputAllpass2Entry,
        inputAllpass3Entry,
        inputAllpass4Entry,
        tankAllpass2Entry,
        tankAllpass4Entry,
        tankAllpass1Entry,
        tankAllpass3Entry
    };

    static constexpr int numElements = 12;
    static constexpr double tapReference = 88.2;   // samples per millisecond at which times and taps are given
    static constexpr double modulatedHeadroomMs = 30.0;
    static constexpr double preDelayCapacitySeconds = 0.5;
    static constexpr float maxPreDelayMs = 500.0f;

    // Time-table entry 1..12 in milliseconds, as in the element order above.
    double getElementTime (int entry) const noexcept { return timeTable[(size_t) entry]; }
    const morvane::InterpolatedDelay& getElement (int entry) const noexcept;
    const morvane::InterpolatedDelay& getPreDelayLine() const noexcept { return preDelayLine; }

private:
    struct Tap
    {
        const morvane::InterpolatedDelay* line = nullptr;
        int position = 0;           // position at the reference rate
        int whole = 0;              // trunc(k)
        float fraction = 0.0f;      // k - trunc(k)
    };

    static constexpr int numTaps = 14;

    morvane::InterpolatedDelay& element (int entry) noexcept;
    void takeNewSettings() noexcept;
    void placeTaps() noexcept;
    void processChunk (float* left, float* right, int numSamples) noexcept;

    std::atomic<float> lfoRate { 0.8f };
    std::atomic<double> modulationDepth { 0.0 };
    const double baseExcursion = 24.0 / 88.2;
    std::atomic<float> outputTapGain { 0.6f };
    float feedbackSample = 0.0f;
    double excursionLimitMs = modulatedHeadroomMs;

    morvane::SineLFO lfo;
    morvane::InterpolatedDelay preDelayLine;
    OnePole inputFilter { 0.99f, 0.0f };
    OnePole dampingFilter1 { 0.8f, 0.0f };
    OnePole dampingFilter2 { 0.8f, 0.0f };
    OnePole loopHighPass { 0.96f, 0.0f };

    morvane::InterpolatedDelay tankDelay1, tankDelay2, tankDelay3, tankDelay4;
    morvane::AllpassFilterDelay inputAllpass1, inputAllpass2, inputAllpass3, inputAllpass4;
    morvane::AllpassFilterDelay tankAllpass2, tankAllpass4;
    morvane::AllpassFilterDelay tankAllpass1, tankAllpass3;   // modulated

    std::array<double, numElements + 1> timeTable {};

    // Settings handed over from the setters; the audio side takes them at the start of a block.
    morvane::HandOver<float> inputCoefficient { 0.99f };
    morvane::HandOver<float> dampingCoefficient { 0.8f };
    morvane::HandOver<float> preDelaySetting;

    std::array<Tap, numTaps> taps {};
    int chunkLimit = 1;

    JUCE_DECLARE_NON_COPYABLE (MorvanePlateReverb)
};
