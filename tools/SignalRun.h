// Feeds a generated signal or an audio file through the hosted plug-in block by block,
// optionally with a playing transport, and summarises (and optionally writes) the output.
#pragma once

#include "HostCommandLine.h"
#include "HostReport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vhost
{
class SignalRun
{
public:
    // With --in, opens the file first: its rate and channel count become the defaults.
    bool openInput (HostOptions& options, juce::String& error);

    // Runs after the instance is prepared with options.sampleRate, blockSize and channels.
    bool run (juce::AudioPluginInstance& instance, const HostOptions& options, HostReport& report,
              juce::String& error);

private:
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
};
} // namespace vhost
