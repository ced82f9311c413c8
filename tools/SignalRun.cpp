/*
 * Opens an optional mono or stereo audio file, lets its channel count and sample rate fill in
 * options that were not given, then pushes a generated or file signal block by block through a
 * hosted plug-in and reports statistics for each output channel. openInput has to run before run:
 * run reads from the reader openInput leaves, and the instance must be prepared with the options
 * openInput may have changed. When a tempo is given, a TransportPlayHead is moved to each block's
 * position before the block is processed. One ChannelSummary per output channel gathers peak, RMS
 * and onset indices. The output may also go into a temporary WAV that replaces the target only
 * after every block has been written.
 */
#include "SignalRun.h"
#include "ArgumentPath.h"

#include <cmath>

namespace vhost
{
namespace
{
// Upper bound on the signal length in samples, checked in run before any processing starts.
constexpr juce::int64 maxSamples = 100000000;

// A host transport that plays from the start at a fixed tempo and metre.
class TransportPlayHead : public juce::AudioPlayHead
{
public:
    // The tempo and metre are set once here; moveTo reads them back, so they must be set before
    // the first moveTo call.
    TransportPlayHead (double sampleRateIn, double bpm, int numerator, int denominator)
        : sampleRate (sampleRateIn)
    {
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setIsPlaying (true);
        moveTo (0);
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    // Works out every position field from the sample index alone. For example, at 48000 Hz, 120
    // bpm and 3/4, sample 96000 gives 2 s and ppq 4.0; with a bar length of 3.0 that is bar 1,
    // whose start is at ppq 3.0.
    void moveTo (juce::int64 sample)
    {
        const double seconds = (double) sample / sampleRate;
        const auto bpm = *info.getBpm();
        const auto metre = *info.getTimeSignature();
        // Quarter notes per bar for this metre.
        const double barLength = metre.numerator * 4.0 / metre.denominator;
        const double ppq = seconds * bpm / 60.0;
        const auto bar = (juce::int64) std::floor (ppq / barLength);

        info.setTimeInSamples (sample);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (ppq);
        info.setBarCount (bar);
        info.setPpqPositionOfLastBarStart ((double) bar * barLength);
    }

private:
    double sampleRate;
    PositionInfo info;
};

// Running statistics of one output channel. Indices are sample positions within the signal, and -1
// means nothing was seen yet.
struct ChannelSummary
{
    double peak = 0.0;
    juce::int64 peakIndex = -1;
    double sumOfSquares = 0.0;
    juce::int64 counted = 0;
    juce::int64 firstNonZero = -1;
    juce::int64 firstAbove = -1;
    juce::int64 nonFinite = 0;

    // A non-finite sample raises counted but is left out of the sum, the peak and the onsets, so
    // run divides sumOfSquares by counted minus nonFinite. The strict > keeps the first of several
    // equal peaks, while the threshold test uses >=.
    void add (float sample, juce::int64 index, std::optional<double> threshold)
    {
        ++counted;
        if (! std::isfinite (sample))
        {
            ++nonFinite;
            return;
        }

        const double magnitude = std::abs ((double) sample);
        sumOfSquares += magnitude * magnitude;

        if (magnitude > peak)
        {
            peak = magnitude;
            peakIndex = index;
        }
        if (magnitude > 0.0 && firstNonZero < 0)
            firstNonZero = index;
        if (threshold && magnitude >= *threshold && firstAbove < 0)
            firstAbove = index;
    }
};
} // namespace

// With no input file named, this returns true and opens nothing, and run generates its signal
// instead. A stereo file is refused when --channels was given as 1. A mono file with two channels
// is accepted, because run copies its one channel into both. The file's rate replaces sampleRate
// only when no rate was given.
bool SignalRun::openInput (HostOptions& options, juce::String& error)
{
    if (options.inputFile.isEmpty())
        return true;

    const auto file = vhost::fileFromArgument (options.inputFile);
    if (! file.existsAsFile())
    {
        error = "input file not found: " + options.inputFile;
        return false;
    }

    formats.registerBasicFormats();
    // Resetting the reader drops any reader opened earlier.
    reader.reset (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "cannot read audio from " + options.inputFile;
        return false;
    }

    const int fileChannels = (int) reader->numChannels;
    if (fileChannels < 1 || fileChannels > 2)
    {
        error = options.inputFile + " has " + juce::String (fileChannels) + " channels; only mono and stereo files are taken";
        return false;
    }
    if (options.channelsGiven && fileChannels > options.channels)
    {
        error = options.inputFile + " is stereo but --channels is 1";
        return false;
    }
    if (! options.channelsGiven)
        options.channels = fileChannels;

    if (! options.sampleRateGiven)
    {
        if (reader->sampleRate < 1000.0 || reader->sampleRate > 768000.0)
        {
            error = options.inputFile + " has a sample rate outside 1000 to 768000 Hz; give --sample-rate";
            return false;
        }
        options.sampleRate = reader->sampleRate;
    }
    return true;
}

// The length comes from lengthSamples first, then lengthSeconds, then the file's length, and
// otherwise defaults to one second. For example, at 44100 Hz with none of these given, the length
// is 44100 samples.
bool SignalRun::run (juce::AudioPluginInstance& instance, const HostOptions& options, HostReport& report,
                     juce::String& error)
{
    const double sampleRate = options.sampleRate;
    // processBlock works in place on one buffer, so the buffer needs as many channels as the
    // larger of the input and output counts.
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const int outputChannels = instance.getTotalNumOutputChannels();

    juce::int64 length = (juce::int64) std::llround (sampleRate);
    if (options.lengthSamples)
        length = *options.lengthSamples;
    else if (options.lengthSeconds)
        length = (juce::int64) std::llround (*options.lengthSeconds * sampleRate);
    else if (reader != nullptr)
        length = reader->lengthInSamples;

    if (length < 1 || length > maxSamples)
    {
        error = "the signal must be 1 to " + juce::String (maxSamples) + " samples long, not " + juce::String (length);
        return false;
    }
    // The impulse position is checked only for generated signals, because a file's audio takes the
    // generated signal's place.
    if (reader == nullptr && options.signal == SignalKind::impulse && options.impulseAt >= length)
    {
        error = "--impulse-at " + juce::String (options.impulseAt) + " lies beyond the signal's "
              + juce::String (length) + " samples";
        return false;
    }

    // Output goes to a temporary file first, so a failed run leaves no half-written WAV behind.
    std::unique_ptr<juce::TemporaryFile> outputTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (options.outputFile.isNotEmpty())
    {
        const auto target = vhost::fileFromArgument (options.outputFile);
        error = vhost::whyNotWritable (target, "--out");
        if (error.isNotEmpty())
            return false;
        if (! target.getParentDirectory().isDirectory())
        {
            error = "no folder for the output file " + options.outputFile;
            return false;
        }

        // The temporary file sits beside the target; the target is replaced only at the end, by
        // overwriteTargetFileWithTemporary.
        outputTemp = std::make_unique<juce::TemporaryFile> (target);
        auto stream = outputTemp->getFile().createOutputStream();
        juce::WavAudioFormat wav;

        if (stream != nullptr)
            writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) outputChannels, 32, {}, 0));

        if (writer == nullptr)
        {
            error = "cannot write " + options.outputFile;
            return false;
        }
        // Ownership passes to the writer only after createWriterFor has succeeded; if it failed,
        // the unique_ptr still deletes the stream.
        stream.release(); // the writer owns it now
    }

    std::unique_ptr<TransportPlayHead> playHead;
    // The play head is installed only when a tempo is given.
    if (options.tempo)
    {
        playHead = std::make_unique<TransportPlayHead> (sampleRate, *options.tempo,
                                                        options.timeSigNumerator, options.timeSigDenominator);
        instance.setPlayHead (playHead.get());
    }

    // The default amplitude is 1.0 for an impulse and 0.5 for every other signal.
    const float amplitude = (float) options.amplitude.value_or (options.signal == SignalKind::impulse ? 1.0 : 0.5);
    // The generator is seeded, so the same seed gives the same noise.
    juce::Random random (options.seed);
    juce::AudioBuffer<float> block (channels, options.blockSize);
    // Two channels, the most that openInput accepts from a file.
    juce::AudioBuffer<float> fileBlock (2, options.blockSize);
    juce::MidiBuffer midi;
    std::vector<ChannelSummary> summaries ((size_t) outputChannels);
    // Radians per sample. For example, 1000 Hz at 48000 Hz gives 2π/48, about 0.131. Each sample's
    // phase is computed from its absolute index, so the sine stays continuous across blocks.
    const double phaseStep = juce::MathConstants<double>::twoPi * options.frequency / sampleRate;

    // Where the signal starts on the transport: after the settling block, if there is one.
    juce::int64 transportOffset = 0;

    // One silent block is processed, then the tool waits. The transport then starts the real
    // signal one block later. The settling block's output is neither summarised nor written.
    if (options.settleMilliseconds > 0)
    {
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, options.blockSize);
        view.clear();
        if (playHead != nullptr)
            playHead->moveTo (0);
        instance.processBlock (view, midi);
        midi.clear();
        juce::Thread::sleep (options.settleMilliseconds);
        transportOffset = options.blockSize;
    }

    // The last block may be shorter. For example, a length of 1000 with a block size of 256 gives
    // blocks of 256, 256, 256 and 232 samples.
    for (juce::int64 start = 0; start < length; start += options.blockSize)
    {
        const int count = (int) juce::jmin ((juce::int64) options.blockSize, length - start);
        // The view shares the block's channel pointers but is count samples long, so the plug-in
        // sees the true length of a short final block.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, count);
        view.clear();

        const int inputChannels = instance.getTotalNumInputChannels();

        if (reader != nullptr)
        {
            fileBlock.clear();
            reader->read (&fileBlock, 0, count, start, true, true);
            for (int c = 0; c < inputChannels; ++c)
                view.copyFrom (c, 0, fileBlock, juce::jmin (c, (int) reader->numChannels - 1), 0, count);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                // n is the absolute sample index, so the impulse position and the sine phase stay
                // aligned across block boundaries. Noise is drawn separately for each channel and
                // sample.
                const auto n = start + i;
                for (int c = 0; c < inputChannels; ++c)
                {
                    float sample = 0.0f;
                    switch (options.signal)
                    {
                        case SignalKind::impulse: sample = n == options.impulseAt ? amplitude : 0.0f; break;
                        case SignalKind::sine:    sample = amplitude * (float) std::sin (phaseStep * (double) n); break;
                        case SignalKind::noise:   sample = amplitude * (random.nextFloat() * 2.0f - 1.0f); break;
                        case SignalKind::silence: break;
                    }
                    view.setSample (c, i, sample);
                }
            }
        }

        if (playHead != nullptr)
            playHead->moveTo (transportOffset + start);

        instance.processBlock (view, midi);
        midi.clear();

        // Only samples at or after summaryFrom feed the summaries, yet every processed block is
        // still written to the file.
        for (int c = 0; c < outputChannels; ++c)
        {
            const float* samples = view.getReadPointer (c);
            for (int i = 0; i < count; ++i)
                if (start + i >= options.summaryFrom)
                    summaries[(size_t) c].add (samples[i], start + i, options.threshold);
        }

        if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (view, 0, count))
        {
            error = "cannot write " + options.outputFile;
            return false;
        }
    }

    // Detaches the play head before the local TransportPlayHead is destroyed when the function
    // returns.
    instance.setPlayHead (nullptr);

    if (writer != nullptr)
    {
        // The writer must be destroyed before the target is replaced, so that the WAV header is
        // complete.
        writer.reset(); // finishes the header
        if (! outputTemp->overwriteTargetFileWithTemporary())
        {
            error = "cannot write " + options.outputFile;
            return false;
        }
    }

    report.add ("process.input", reader != nullptr ? options.inputFile : signalName (options.signal));
    report.add ("process.samples", length);
    if (options.settleMilliseconds > 0)
        report.add ("process.settle-ms", options.settleMilliseconds);
    if (options.tempo)
    {
        report.add ("process.tempo", *options.tempo);
        report.add ("process.time-sig", juce::String (options.timeSigNumerator) + "/" + juce::String (options.timeSigDenominator));
    }
    if (options.outputFile.isNotEmpty())
        report.add ("process.output-file", options.outputFile);

    bool allFinite = true;
    for (int c = 0; c < outputChannels; ++c)
    {
        const auto& s = summaries[(size_t) c];
        const auto prefix = "output." + juce::String (c) + ".";
        const auto finiteCount = s.counted - s.nonFinite;

        report.add (prefix + "peak", s.peak);
        report.add (prefix + "peak-index", s.peakIndex);
        // RMS is taken over finite samples only, and is 0 when there were none.
        report.add (prefix + "rms", finiteCount > 0 ? std::sqrt (s.sumOfSquares / (double) finiteCount) : 0.0);
        report.add (prefix + "first-nonzero", s.firstNonZero);
        if (options.threshold)
            report.add (prefix + "first-above", s.firstAbove);
        report.add (prefix + "finite", s.nonFinite == 0);
        allFinite = allFinite && s.nonFinite == 0;
    }
    // True only when no output channel held a non-finite sample.
    report.add ("output.finite", allFinite);
    return true;
}
} // namespace vhost
