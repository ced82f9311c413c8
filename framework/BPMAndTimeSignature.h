#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace morvane
{
// The host's tempo and metre. The audio thread stores them once per block; a 250 ms timer on the
// message thread tells the listeners when they have changed, so listener work never runs on the
// audio thread.
class BPMAndTimeSignature : public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void BPMOrTimeSigChanged (double bpm, int numerator, int denominator) = 0;
    };

    BPMAndTimeSignature();
    ~BPMAndTimeSignature() override;

    // Audio thread: reads the host position. Without a play head or a position nothing changes;
    // a field the host leaves out counts as 120 BPM or 4/4.
    void update (juce::AudioPlayHead* playHead);
    // Audio thread: stores a tempo and metre and raises the changed flag when they differ.
    // A tempo that is not finite and positive, or a metre with a part <= 0, is ignored and the
    // last good value kept.
    void update (double newBpm, int newNumerator, int newDenominator);

    // Message thread, every 250 ms: reports a pending change to the listeners, last added first.
    void timerCallback() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    double getBpm() const noexcept { return bpm.load(); }
    int getNumerator() const noexcept { return numerator.load(); }
    int getDenominator() const noexcept { return denominator.load(); }

    juce::Array<Listener*> listeners;
    std::atomic<double> bpm { 120.0 };
    std::atomic<int> denominator { 4 };
    std::atomic<int> numerator { 4 };
    std::atomic<bool> changed { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BPMAndTimeSignature)
};
} // namespace morvane
