// Test entry point: starts JUCE's message manager on this thread without opening a display,
// so timers and async updates can be driven by pumpMessages().
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
