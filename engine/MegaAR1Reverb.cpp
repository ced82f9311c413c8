/*
 * Fans each setting out to two plates, giving the second small offsets, and runs them in parallel.
 * setSampleRate takes pending targets, re-times the ramps, re-sizes both plates and the ladder
 * high-pass, then clears the plates. process cuts a block into slices no longer than the working
 * buffers, and each slice is copied, run through both plates, summed, filtered and mixed with the
 * untouched input under ramped gains.
 */
#include "MegaAR1Reverb.h"

#include "SignalMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>


MegaAR1Reverb::MegaAR1Reverb()
{
    plate1.setOutputTapGain (0.8f);
    // Sets up the plates and the ladder at 44100 Hz, so the reverb can run before any other rate
    // is given.
    MegaAR1Reverb::setSampleRate (44100.0);
}

MegaAR1Reverb::~MegaAR1Reverb() = default;

float MegaAR1Reverb::coefficientFor (float hz) const noexcept
{
    // A plate fed a coefficient outside [0, 1) rings or runs away.
    return morvane::onePoleCoefficient ((double) hz, getSampleRate());
}

void MegaAR1Reverb::setPreDelay (float milliseconds)
{
    plate1.setPreDelay (milliseconds);
    // Plate two lags five milliseconds, capped at 300: a setting of 298 ms gives 298 and 300.
    plate2.setPreDelay (std::min (milliseconds + 5.0f, 300.0f));
}

void MegaAR1Reverb::setHighCut (float hz)
{
    const auto c = coefficientFor (hz);
    plate1.setHighCut (c);
    // Only plate two is capped: a coefficient of 0.97 reaches plate one as 0.97 and plate two as
    // 0.95.
    plate2.setHighCut (std::min (c, 0.95f));
}

void MegaAR1Reverb::setDecayTime (float gain)
{
    plate1.setDecayTime (gain);
    plate2.setDecayTime (gain);
}

void MegaAR1Reverb::setDamping (float hz)
{
    const auto c = coefficientFor (hz);
    plate1.setDamping (c);
    // The plate squares what it receives, so plate two's damping is c + 0.001, passed through
    // stableCoefficient, then squared.
    plate2.setDamping (morvane::stableCoefficient (c + 0.001f));
}

void MegaAR1Reverb::setMix (float mix)
{
    morvane::ReverbBase::setMix (mix);
    // Both plates always run at mix 1; the mix given here acts only through this unit's own ramps
    // in processSlice.
    plate1.setMix (1.0f);
    plate2.setMix (1.0f);
}

void MegaAR1Reverb::setModulationDepth (double milliseconds)
{
    plate1.setLfoRate (0.8f);
    // Plate one also gets a fixed LFO rate of 0.8. The plates size their modulated lines only in
    // setSampleRate, so a deeper setting takes full effect after the next rate change.
    plate1.setModulationDepth (milliseconds + (double) 0.001f);
    plate2.setModulationDepth (milliseconds);
}

void MegaAR1Reverb::setWidth (float newWidth)
{
    morvane::ReverbBase::setWidth (newWidth);
    plate1.setWidth (newWidth);
    plate2.setWidth (0.5f * newWidth);
}

void MegaAR1Reverb::setSampleRate (double newRate)
{
    // Targets set before this call land on the ramps before setRampLengths changes the ramp
    // length.
    takeNewTargets();
    morvane::AudioComponent::setSampleRate (newRate);
    setRampLengths (newRate);

    plate2.setSampleRate (newRate);
    plate1.setSampleRate (newRate);

    ladder.prepare ({ newRate, (juce::uint32) maxSliceSamples, 2 });
    ladder.setMode (juce::dsp::LadderFilterMode::HPF12);
    ladder.setDrive (3.0f);
    ladder.setEnabled (true);
    ladder.setCutoffFrequencyHz (300.0f);
    ladder.setResonance (0.0f);
    ladder.reset();

    reset();
}

void MegaAR1Reverb::reset()
{
    plate2.reset();
    plate1.reset();
}

void MegaAR1Reverb::process (float* left, float* right, int numSamples)
{
    // For example, 10000 samples run as slices of 4096, 4096 and 1808.
    for (int done = 0; done < numSamples; done += maxSliceSamples)
        processSlice (left + done, right + done, std::min (maxSliceSamples, numSamples - done));
}

void MegaAR1Reverb::processSlice (float* left, float* right, int n) noexcept
{
    takeNewTargets();

    const auto bytes = sizeof (float) * (size_t) n;
    std::memcpy (wetLeft, left, bytes);
    std::memcpy (wetRight, right, bytes);
    std::memcpy (plate1Left, wetLeft, bytes);
    std::memcpy (plate1Right, wetRight, bytes);
    std::memcpy (plate2Left, wetLeft, bytes);
    std::memcpy (plate2Right, wetRight, bytes);

    plate2.process (plate2Left, plate2Right, n);
    plate1.process (plate1Left, plate1Right, n);

    for (int i = 0; i < n; ++i)
    {
        wetLeft[i] = (plate1Left[i] + plate2Left[i]) * 0.25f;
        wetRight[i] = (plate1Right[i] + plate2Right[i]) * 0.25f;
    }

    // The block wraps wetLeft and wetRight through channels, so the ladder filters only the wet
    // sum, in place.
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    ladder.process (juce::dsp::ProcessContextReplacing<float> (block));

    // The gains in short runs, so that resting ramps cost nothing per sample.
    constexpr int run = 64;
    float dry[run], same[run], cross[run];
    for (int start = 0; start < n; start += run)
    {
        // For example, a 200-sample slice runs as 64, 64, 64 and 8.
        const auto m = std::min (run, n - start);
        fillRamp (dryRamp, dry, m);
        fillRamp (sameSideWetRamp, same, m);
        fillRamp (crossWetRamp, cross, m);

        for (int k = 0; k < m; ++k)
        {
            const auto i = start + k;
            const auto l = left[i];
            const auto r = right[i];
            left[i] = l * dry[k] + same[k] * wetLeft[i] + cross[k] * wetRight[i];
            right[i] = r * dry[k] + same[k] * wetRight[i] + cross[k] * wetLeft[i];
        }
    }
}
