/*
 * Defines the identifier text declared in the header; the quoted text, not the variable name, is
 * what hosts, saved state and presets see.
 */
#include "ParameterIdentifiers.h"

// These are namespace-scope objects, so static initialisers in other files must not read them:
// initialisation order across files is unspecified.
const juce::String DELAY_SPEED ("dspe");
const juce::String DELAY_FEED ("dfee");
const juce::String DELAY_LEFT_FEED ("dLeftfee");
const juce::String DELAY_RIGHT_FEED ("dRightfee");
const juce::String DELAY_MIX ("dmix");
const juce::String DELAY_DAMPING ("dDamp");
const juce::String DELAY_MODULATION ("dMod");
const juce::String DELAY_LOWCUT ("dLcut");
const juce::String DELAY_HIGHCUT ("dHcut");
const juce::String DELAY_REVERB ("dVerb");
const juce::String DELAY_LEFT_SPEED ("dLSpe");
const juce::String DELAY_RIGHT_SPEED ("dRSpe");
const juce::String DELAY_DISTORTION ("dDist");
const juce::String SIDECHAIN_THRESHOLD ("sideThresh");
const juce::String SIDECHAIN_RELEASE ("sideRel");
const juce::String WET_ON ("wetOn");
const juce::String BYPASS ("bypass");
