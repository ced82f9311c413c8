#pragma once

#include "BPMAndTimeSignature.h"
#include "ParameterType.h"

// Turns a parameter's position into one of 29 note values, from "4/1" down to "1/256" (plain,
// dotted "D" and triplet "T"). Its text is the note's name and its ranged value the note's
// repetition rate in hertz at the host's current tempo, a whole note lasting `denominator` beats.
class CustomBeatFractionParameterType : public morvane::ParameterType,
                                        public morvane::BPMAndTimeSignature::Listener
{
public:
    static constexpr int numNoteValues = 29;

    // With listen set, the owner re-runs its value callbacks whenever the tempo or metre changes.
    CustomBeatFractionParameterType (morvane::BPMAndTimeSignature& tempoHolder, bool listen);
    ~CustomBeatFractionParameterType() override = default;

    juce::String getTextFor (float normalisedValue) const override;
    float getRangedValueFor (float normalisedValue) const override;
    // A note name ("1/8D", any case), or a number read as a position in the table.
    float getValueForText (const juce::String& text) const override;
    void removeAnyListeners() override;

    void BPMOrTimeSigChanged (double bpm, int numerator, int denominator) override;

    // Position in the note table for a normalised value: the range's value rounded half to even,
    // kept within the table.
    int getNoteIndex (float normalisedValue) const;

    morvane::BPMAndTimeSignature& tempo;
    juce::Array<double> noteValues;
    juce::StringArray noteNames;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomBeatFractionParameterType)
};
