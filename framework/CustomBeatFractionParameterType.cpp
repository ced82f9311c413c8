#include "CustomBeatFractionParameterType.h"
#include "DrelAudioParameter.h"

#include <cmath>

CustomBeatFractionParameterType::CustomBeatFractionParameterType (morvane::BPMAndTimeSignature& tempoHolder, bool listen)
    : tempo (tempoHolder)
{
    // Lengths in whole notes, falling: each plain value v is followed by the dotted v/2,
    // the triplet of v and the plain v/2.
    noteValues = { 4.0,        3.0,         8.0 / 3.0,  2.0,        3.0 / 2.0,  4.0 / 3.0,
                   1.0,        3.0 / 4.0,   2.0 / 3.0,  1.0 / 2.0,  3.0 / 8.0,  1.0 / 3.0,
                   1.0 / 4.0,  3.0 / 16.0,  1.0 / 6.0,  1.0 / 8.0,  3.0 / 32.0, 1.0 / 12.0,
                   1.0 / 16.0, 3.0 / 64.0,  1.0 / 24.0, 1.0 / 32.0, 3.0 / 128.0, 1.0 / 48.0,
                   1.0 / 64.0, 3.0 / 256.0, 1.0 / 96.0, 1.0 / 128.0, 1.0 / 256.0 };

    noteNames = { "4/1",  "2/1D",  "4/1T",  "2/1",   "1/1D",   "2/1T",  "1/1",   "1/2D",
                  "1/1T", "1/2",   "1/4D",  "1/2T",  "1/4",    "1/8D",  "1/4T",  "1/8",
                  "1/16D", "1/8T", "1/16",  "1/32D", "1/16T",  "1/32",  "1/64D", "1/32T",
                  "1/64", "1/128D", "1/64T", "1/128", "1/256" };

    jassert (noteValues.size() == numNoteValues && noteNames.size() == numNoteValues);

    range = juce::NormalisableRange<float> (0.0f, 32.0f, 0.0f, 1.0f);

    if (listen)
        tempo.addListener (this);
}

int CustomBeatFractionParameterType::getNoteIndex (float normalisedValue) const
{
    const auto clamped = juce::jlimit (0.0f, 1.0f, std::isnan (normalisedValue) ? 0.0f : normalisedValue);
    const auto index = std::nearbyint (range.convertFrom0to1 (clamped));

    return (int) juce::jlimit (0.0f, (float) (numNoteValues - 1), index);
}

juce::String CustomBeatFractionParameterType::getTextFor (float normalisedValue) const
{
    return noteNames[getNoteIndex (normalisedValue)];
}

float CustomBeatFractionParameterType::getRangedValueFor (float normalisedValue) const
{
    // The tempo holder only keeps positive, finite tempi and metres, so the rate is always usable.
    const auto noteLength = noteValues[getNoteIndex (normalisedValue)];
    return (float) (tempo.getBpm() / (60.0 * tempo.getDenominator() * noteLength));
}

float CustomBeatFractionParameterType::getValueForText (const juce::String& text) const
{
    const auto trimmed = text.trim();

    for (int i = 0; i < noteNames.size(); ++i)
        if (noteNames[i].equalsIgnoreCase (trimmed))
            return range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) i));

    return ParameterType::getValueForText (trimmed);
}

void CustomBeatFractionParameterType::removeAnyListeners()
{
    tempo.removeListener (this);
}

void CustomBeatFractionParameterType::BPMOrTimeSigChanged (double, int, int)
{
    // The rate reads the holder directly; the owner only has to run its callbacks again.
    if (owner != nullptr)
        owner->updateAudioSection();
}
