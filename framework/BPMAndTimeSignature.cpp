/*
 * Keeps the host's tempo and metre in atomics written by update on the audio thread. The second
 * update overload raises a changed flag only when a stored value actually differs. A timer on the
 * message thread clears that flag and passes one consistent snapshot to every listener.
 */
#include "BPMAndTimeSignature.h"

#include "ListenerCalls.h"

#include <cmath>

namespace morvane
{
BPMAndTimeSignature::BPMAndTimeSignature()
{
    // Ticks start as soon as the object is constructed, and the destructor stops them first.
    startTimer (250);
}

BPMAndTimeSignature::~BPMAndTimeSignature()
{
    stopTimer();
}

void BPMAndTimeSignature::update (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return;

    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return;

    // The fallback values then pass through the same validity checks as values given directly.
    const auto hostBpm = position->getBpm().orFallback (120.0);
    const auto hostMetre = position->getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});

    update (hostBpm, hostMetre.numerator, hostMetre.denominator);
}

void BPMAndTimeSignature::update (double newBpm, int newNumerator, int newDenominator)
{
    const auto goodBpm = std::isfinite (newBpm) && newBpm > 0.0;
    const auto goodMetre = newNumerator > 0 && newDenominator > 0;

    // Each part is checked on its own: a NaN tempo with 3/4 keeps the stored tempo but still
    // stores 3/4.
    const auto nextBpm = goodBpm ? newBpm : bpm.load (std::memory_order_relaxed);
    const auto nextNumerator = goodMetre ? newNumerator : numerator.load (std::memory_order_relaxed);
    const auto nextDenominator = goodMetre ? newDenominator : denominator.load (std::memory_order_relaxed);

    // A host that reports the same tempo every block raises no flag, so listeners are not called.
    if (nextBpm == bpm.load (std::memory_order_relaxed)
        && nextDenominator == denominator.load (std::memory_order_relaxed)
        && nextNumerator == numerator.load (std::memory_order_relaxed))
        return;

    bpm = nextBpm;
    denominator = nextDenominator;
    numerator = nextNumerator;
    // The flag is stored after the three sequentially consistent stores, so a tick that sees it
    // raised also sees the new values.
    changed = true;
}

void BPMAndTimeSignature::timerCallback()
{
    // Taking the flag before the listeners run means a change stored meanwhile raises it again
    // and is reported on the next tick.
    if (! changed.exchange (false))
        return;

    const auto currentBpm = bpm.load();
    const auto currentNumerator = numerator.load();
    const auto currentDenominator = denominator.load();

    callListenersLastToFirst (listeners, [&] (Listener& l) { l.BPMOrTimeSigChanged (currentBpm, currentNumerator, currentDenominator); });
}

void BPMAndTimeSignature::addListener (Listener* listener)
{
    // A listener added twice is kept once, so it is called once per change.
    listeners.addIfNotAlreadyThere (listener);
}

void BPMAndTimeSignature::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}
} // namespace morvane
