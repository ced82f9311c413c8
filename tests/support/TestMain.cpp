// Test entry point: gives the program its private folder (see PrivateFolder.h), then starts
// JUCE's message manager on this thread without opening a display, so timers and async updates
// can be driven by pumpMessages().
#include "PrivateFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    vtest::enterPrivateFolder ("vtests");
    vtest::detail::state().refuse = [] (const std::string& why) { ADD_FAILURE() << why; };

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
