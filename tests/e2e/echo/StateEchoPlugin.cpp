// A plug-in that takes whatever part of a state JUCE's VST 3 client hands it, as any plug-in that
// cannot refuse a state does: it keeps the size it was handed and, within a bound, the bytes, and
// saves them again as "handed <size>:<bytes>". The client's own checks then decide alone whether
// the host's setState fails and what the plug-in is handed. It has no parameters, so the client
// keeps the host's bypass in its private tail.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class StateEcho final : public juce::AudioProcessor
{
public:
    StateEcho()
        : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                           .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return "Vantrel State Echo"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        const auto label = "handed " + std::to_string (handedSize) + ":";
        destData.append (label.data(), label.size());
        destData.append (kept.getData(), kept.getSize());
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        handedSize = sizeInBytes;
        kept.reset();

        if (sizeInBytes > 0 && sizeInBytes <= maximumKept)
            kept.append (data, (size_t) sizeInBytes);
    }

private:
    static constexpr int maximumKept = 1 << 20;

    int handedSize = 0;
    juce::MemoryBlock kept;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new StateEcho();
}
