// vantrel-bare-host: a VST 3 host with no JUCE of its own, as a plain host (a render server, a
// headless export) loads a plug-in. It loads a bundle's module, makes the audio-effect class's
// component, restores, processes and saves through the SDK's interfaces alone, and prints what it
// did as "key: value" lines. A test tool: no editor, no message loop, no display.
//
//   vantrel-bare-host BUNDLE [--restore FILE [--times N]] [--process SECONDS] [--save FILE]
//                            [--teardown controller-first|component-first|controller-unterminated]
//
// The steps run in that order. Paths are read as the system does (no "~" expansion). With
// --teardown the host also makes the edit controller, connected to the component as hosts
// connect them, and takes the two down in that order on its main thread: the controller
// terminated and released first, the component first, or the component first and then the
// controller released without being terminated (VST 3 fixes no order, and hosts differ).

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include "Vst3MemoryStream.h"
#include "Vst3ModuleHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Steinberg;
using vhost::check;

namespace
{
// The same rate and block size feed both setupProcessing and the process loop. The block size is
// the largest block ever passed.
constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 512;

// componentOnly means --teardown was not given. parse never offers it as a choice, so
// "component-only" cannot be asked for.
enum class Teardown { componentOnly, controllerFirst, componentFirst, controllerUnterminated };

const char* nameOf (Teardown order)
{
    switch (order)
    {
        case Teardown::componentOnly:          return "component-only";
        case Teardown::controllerFirst:        return "controller-first";
        case Teardown::componentFirst:         return "component-first";
        case Teardown::controllerUnterminated: return "controller-unterminated";
    }
    return "?";
}

struct Options
{
    std::string bundle, restoreFile, saveFile;
    long times = 1;
    // A negative value means no processing step. Zero is allowed, runs no blocks and still prints
    // the results.
    double processSeconds = -1.0;
    Teardown teardown = Teardown::componentOnly;
};

// The whole text must parse as a finite number. Empty text, trailing characters such as "3x", and
// "inf" or "nan" are refused.
bool numberFrom (const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text, &end);
    return end != text && *end == 0 && std::isfinite (value);
}

Options parse (int argc, char** argv)
{
    Options options;
    const auto usage = "vantrel-bare-host BUNDLE [--restore FILE [--times N]] [--process SECONDS] [--save FILE]"
                       " [--teardown controller-first|component-first|controller-unterminated]";
    // The callback returns true once it has consumed an option and false for any option it does
    // not handle.
    options.bundle = vhost::readArguments (argc, argv, usage, [&] (const std::string& arg, const auto& value)
    {
        double number = 0.0;
        if (arg == "--restore")
            options.restoreFile = value();
        else if (arg == "--times")
        {
            // Only whole numbers from 0 to 1e9 are accepted, so "2.5" fails. With 0 the file is
            // still read but setState is never called.
            check (numberFrom (value(), number) && number >= 0 && number <= 1e9 && number == std::floor (number), "--times takes a whole number");
            options.times = (long) number;
        }
        else if (arg == "--process")
        {
            check (numberFrom (value(), number) && number >= 0 && number <= 3600, "--process takes seconds, 0 to 3600");
            options.processSeconds = number;
        }
        else if (arg == "--save")
            options.saveFile = value();
        else if (arg == "--teardown")
        {
            const std::string order = value();
            bool known = false;
            // Only the three orders that involve the controller are matched. The names are
            // distinct, so at most one matches.
            for (const auto candidate : { Teardown::controllerFirst, Teardown::componentFirst, Teardown::controllerUnterminated })
                if (order == nameOf (candidate))
                {
                    options.teardown = candidate;
                    known = true;
                }
            check (known, "--teardown takes controller-first, component-first or controller-unterminated");
        }
        else
            return false;
        return true;
    });
    return options;
}

std::vector<char> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    check (in.good(), "cannot open " + path);
    // The extra parentheses stop the declaration being parsed as a function.
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eofbit and failbit, so only badbit marks a real read error.
    check (! in.bad(), "cannot read " + path);
    return bytes;
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Everything loaded, released in the reverse order of loading however the run ends; the component
// and the controller in the order asked for.
struct Session : vhost::Vst3ModuleHost
{
    Vst::IAudioProcessor* processor = nullptr;
    bool active = false, processing = false;
    Teardown teardown = Teardown::componentOnly;

    // Steps are undone in reverse of load. Processing is stopped first, then the component is
    // deactivated, then the processor reference from queryInterface is released, and only then are
    // the objects disconnected.
    ~Session()
    {
        if (processing)
            processor->setProcessing (false);
        if (active)
            component->setActive (false);
        if (processor != nullptr)
            processor->release();
        disconnect();

        const auto start = std::chrono::steady_clock::now();
        // With controller-first the controller is terminated and released before the component.
        // For the other orders it goes after the component, and only controller-unterminated skips
        // terminate.
        if (teardown == Teardown::controllerFirst)
            releaseController (true);
        releaseComponent();
        releaseController (teardown != Teardown::controllerUnterminated);
        // The teardown name and its time in milliseconds are printed only when a controller was
        // made.
        if (teardown != Teardown::componentOnly)
            std::printf ("teardown: %s\nteardown.ms: %.1f\n", nameOf (teardown), millisecondsSince (start));

        releaseFactory();
        if (moduleExit != nullptr)
            std::printf ("module-exit: %s\n", exitModule() ? "yes" : "no");
        if (library != nullptr)
        {
            std::printf ("module-closed: %s\n", closeModule() ? "yes" : "no");
            // After the module is closed, the host checks whether the bundle's path is still
            // mapped into the process.
            std::printf ("module-unmapped: %s\n", vhost::stillMapped (path) ? "no" : "yes");
        }
        // Flushing here makes every line reach stdout even when this destructor runs while a
        // Failure unwinds.
        std::fflush (stdout);
    }
};

// The component's edit controller, initialized and connected to it both ways, as hosts do.
void makeController (Session& session, vhost::HostApplication& host)
{
    // This is the base class's makeController. The free function adds the two-way connection and
    // the report line.
    session.makeController (host);
    session.connect (vhost::Refusal::fails);
    std::printf ("controller: yes\n");
}

// The component, its buses active and processing in real time.
void load (Session& session, const std::string& bundle, vhost::HostApplication& host)
{
    session.load (bundle, host);

    // Only the first audio bus in each direction is activated, and a missing input bus is allowed.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
        if (session.component->getBusCount (Vst::kAudio, direction) > 0)
            check (session.component->activateBus (Vst::kAudio, direction, 0, true) == kResultOk, "activateBus failed");

    // A successful queryInterface holds a reference, which ~Session releases.
    check (session.component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&session.processor)) == kResultOk
               && session.processor != nullptr,
           "the component has no IAudioProcessor");

    // The setup is realtime, 32-bit float, at most 512 samples per call and 48 kHz. It is applied
    // before setActive.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    check (session.processor->setupProcessing (setup) == kResultOk, "setupProcessing failed");
    check (session.component->setActive (true) == kResultOk, "setActive(true) failed");
    // Each flag is set right after its call succeeds, so the destructor undoes only what actually
    // took effect.
    session.active = true;
    check (session.processor->setProcessing (true) == kResultOk, "setProcessing(true) failed");
    session.processing = true;
}

void restore (Session& session, const std::string& file, long times)
{
    const auto bytes = readFile (file);
    long accepted = 0, refused = 0, failed = 0;
    for (long i = 0; i < times; ++i)
    {
        // A fresh stream on each pass makes every setState read the same bytes from the start.
        vhost::Vst3MemoryStream stream (bytes.data(), bytes.size());
        const auto result = session.component->setState (&stream);
        (result == kResultOk ? accepted : result == kResultFalse ? refused : failed) += 1;
    }
    std::printf ("restores: %ld\nrestores-accepted: %ld\nrestores-refused: %ld\nrestores-failed: %ld\n", times, accepted, refused, failed);
}

int32 channelsOf (Session& session, Vst::BusDirection direction)
{
    Vst::BusInfo info {};
    // The count is zero when there is no audio bus or its info cannot be read. Only bus 0 is
    // counted.
    if (session.component->getBusCount (Vst::kAudio, direction) < 1 || session.component->getBusInfo (Vst::kAudio, direction, 0, info) != kResultOk)
        return 0;
    return info.channelCount;
}

// An impulse at the start of every second over quiet noise, so that echoes and their tails play.
void process (Session& session, double seconds)
{
    const auto inChannels = channelsOf (session, Vst::kInput);
    const auto outChannels = channelsOf (session, Vst::kOutput);
    check (outChannels > 0, "the component has no audio output");

    // The buffers are sized once to the full block. The pointer arrays must outlive every process
    // call because ProcessData refers to them.
    std::vector<std::vector<float>> inputs ((size_t) inChannels, std::vector<float> ((size_t) blockSize));
    std::vector<std::vector<float>> outputs ((size_t) outChannels, std::vector<float> ((size_t) blockSize));
    std::vector<float*> inPointers, outPointers;
    for (auto& channel : inputs)
        inPointers.push_back (channel.data());
    for (auto& channel : outputs)
        outPointers.push_back (channel.data());

    Vst::AudioBusBuffers inBus {}, outBus {};
    inBus.numChannels = inChannels;
    inBus.channelBuffers32 = inPointers.data();
    outBus.numChannels = outChannels;
    outBus.channelBuffers32 = outPointers.data();

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    // With no input channels the component gets no input bus at all, not an empty one.
    data.numInputs = inChannels > 0 ? 1 : 0;
    data.numOutputs = 1;
    data.inputs = inChannels > 0 ? &inBus : nullptr;
    data.outputs = &outBus;

    // The sample total is rounded, so 2.5 seconds gives 120000 samples.
    const auto total = (long) std::llround (seconds * sampleRate);
    unsigned seed = 1;
    float peak = 0.0f;
    bool finite = true;

    for (long done = 0; done < total;)
    {
        // The last block may be short. For example, 0.01 seconds is a single block of 480 samples.
        const auto n = (int32) std::min<long> (blockSize, total - done);
        for (int32 i = 0; i < n; ++i)
        {
            // A linear congruential step supplies the noise. The top 24 bits of the seed become
            // [0, 1), shifted by -0.5 and scaled to ±0.01.
            seed = seed * 1664525u + 1013904223u;
            const float noise = ((float) (seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
            // The impulse falls on absolute sample 0, 48000, 96000 and so on, across block
            // boundaries.
            const float impulse = (done + i) % (long) sampleRate == 0 ? 1.0f : 0.0f;
            for (auto& channel : inputs)
                channel[(size_t) i] = impulse + noise;
        }

        data.numSamples = n;
        check (session.processor->process (data) == kResultOk, "process failed");

        for (const auto& channel : outputs)
            for (int32 i = 0; i < n; ++i)
            {
                // Once any output sample is not finite, finite stays false. The peak is the
                // largest absolute sample over every output channel.
                finite = finite && std::isfinite (channel[(size_t) i]);
                peak = std::max (peak, std::fabs (channel[(size_t) i]));
            }
        done += n;
    }
    std::printf ("processed.seconds: %g\noutput.peak: %.6f\nfinite: %s\n", (double) total / sampleRate, (double) peak, finite ? "yes" : "no");
}

void save (Session& session, const std::string& file)
{
    vhost::Vst3MemoryStream stream;
    check (session.component->getState (&stream) == kResultOk, "getState failed");
    // The file is truncated, and good() after close covers both the write and the close.
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (stream.written().data(), (std::streamsize) stream.written().size());
    out.close();
    check (out.good(), "cannot write " + file);
    std::printf ("saved-bytes: %zu\n", stream.written().size());
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        const auto options = parse (argc, argv);
        vhost::HostApplication host ("vantrel-bare-host");
        {
            // The session lives in its own scope, so all of its destructor's lines print before
            // "unloaded: yes".
            Session session;
            session.teardown = options.teardown;
            load (session, options.bundle, host);
            // The controller is made only when --teardown names an order.
            if (options.teardown != Teardown::componentOnly)
                makeController (session, host);

            if (! options.restoreFile.empty())
                restore (session, options.restoreFile, options.times);
            // The steps run in a fixed order whatever order the options were given in: restore,
            // then process, then save.
            if (options.processSeconds >= 0)
                process (session, options.processSeconds);
            if (! options.saveFile.empty())
                save (session, options.saveFile);
        }
        std::printf ("unloaded: yes\n");
        return 0;
    }
    catch (const vhost::Failure& failure)
    {
        // Any failed check lands here, including in parse. By then the Session's destructor has
        // already run its teardown during unwinding.
        std::fflush (stdout);
        std::fprintf (stderr, "vantrel-bare-host: %s\n", failure.message.c_str());
        return 1;
    }
}
