#pragma once

#include <juce_core/juce_core.h>

// Identifiers of the delay's host parameters. They are also the attribute names of the
// saved state and of the built-in presets, and the editor binds its controls by them,
// so they never change.
extern const juce::String DELAY_SPEED;
extern const juce::String DELAY_FEED;
extern const juce::String DELAY_LEFT_FEED;
extern const juce::String DELAY_RIGHT_FEED;
extern const juce::String DELAY_MIX;
extern const juce::String DELAY_DAMPING;
extern const juce::String DELAY_MODULATION;
extern const juce::String DELAY_LOWCUT;
extern const juce::String DELAY_HIGHCUT;
extern const juce::String DELAY_REVERB;
extern const juce::String DELAY_LEFT_SPEED;
extern const juce::String DELAY_RIGHT_SPEED;
extern const juce::String DELAY_DISTORTION;
extern const juce::String SIDECHAIN_THRESHOLD;
extern const juce::String SIDECHAIN_RELEASE;
extern const juce::String WET_ON;
extern const juce::String BYPASS;
