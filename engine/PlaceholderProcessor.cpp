// Pass-through stand-in for the delay processor until the signal chain lands.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Visible only in this file; the host reaches it solely through createPluginFilter below.
class PlaceholderProcessor : public juce::AudioProcessor
{
public:
    // Starts with stereo in and out, both enabled; the host may switch to mono through
    // isBusesLayoutSupported.
    PlaceholderProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // Only matching mono-to-mono or stereo-to-stereo layouts pass; mono in with stereo out is
        // refused.
        const auto in = layouts.getMainInputChannelSet();
        return in == layouts.getMainOutputChannelSet()
            && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
    }
    // Leaves the buffer untouched; JUCE processes in place, so the input reaches the output
    // unchanged.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // One program at index 0, with no name and no effect when selected.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Nothing is saved, and restoring ignores any data it is given.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

// The JUCE plugin wrapper calls this and owns the returned processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PlaceholderProcessor();
}
