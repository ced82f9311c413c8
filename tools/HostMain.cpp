// vantrel-host: a command-line VST 3 host for testing a plug-in bundle the way a DAW drives it,
// through JUCE's own VST 3 hosting. Only snapshot uses a display, and only when DISPLAY is set.
//
//   vantrel-host <command> <bundle.vst3> [options]      (vantrel-host --help for every option)
//
//   info        identity (name, vendor, category, version, unique id, factory class IDs),
//               buses, accepted/refused layouts, latency, tail, parameters
//   params      parameters only
//   process     process impulse | sine | noise | silence, or a WAV file (--in); print a summary
//               of each output channel; --out writes the output as a 32-bit float WAV
//   save-state  --out FILE writes JUCE's host state (XML around the component chunk);
//               with --raw, the raw component chunk: "VstW" header, 160-byte bank record, blob
//   snapshot    --out FILE.png: opens the editor (the bundle's VST 3 view in a real X11 window,
//               or offscreen the editor of the plug-in code built into the tool, given the
//               bundle's state) and writes what it shows; --scale S, --size WxH, --reopen N;
//               in a window --click X,Y and --key KEY act on the view first; then the
//               host's parameters
//
// Every command first applies, in this order: the layout (--channels 1|2), a state file
// (--load-state or --load-raw-state), parameter changes (--set P=V with a normalised value,
// --set-text P=TEXT through the plug-in's own text parsing; P is an index or a name, the first
// parameter of that name wins; each change is echoed as set.N.name/.value/.text), then prepares
// at --sample-rate and --block-size. A state file whose VST 2 framing ("VstW" header, bank
// record, the client's private tail) is damaged is refused, since JUCE's VST 3 client would read
// outside it; a damaged plug-in blob inside intact framing is handed to the plug-in as it is.
//
// Output is one "key: value" line per fact (or one flat JSON object with --json), e.g.
//   name: Morvane Vantrel                  parameter.0.name: Rate
//   layout.mono/stereo: refused            parameter.0.text: 1/4
//   latency-samples: 44                    output.0.first-nonzero: 0
// Keys of process: process.samples, output.N.peak, .peak-index, .rms, .first-nonzero,
// .first-above (with --threshold T), .finite, output.finite; --summary-from N starts the summary
// at sample N; --tempo BPM and --time-sig N/D give the plug-in a playing transport;
// --settle-ms MS processes one silent block first and waits MS ms of real time, so the plug-in's
// own message-thread timers (which run in real time, not in processed time) can follow the tempo.
//
// Examples:
//   vantrel-host info "Morvane Vantrel.vst3"
//   vantrel-host process "Morvane Vantrel.vst3" --set-text Wet=On --tempo 120 --seconds 2 --out out.wav
//   vantrel-host save-state "Morvane Vantrel.vst3" --set 0=0.5 --raw --out chunk.bin
//   vantrel-host params "Morvane Vantrel.vst3" --load-raw-state chunk.bin --json
//   vantrel-host snapshot "Morvane Vantrel.vst3" --set-text Wet=On --scale 1.5 --out editor.png
//
// A usage error prints one "error: ..." line on stderr and exits with 2; a failure to load,
// read or write exits with 1. Nothing goes to stdout then.

#include "Vst3Direct.h"
#include "ArgumentPath.h"
#include "EditorSnapshot.h"
#include "HostCommandLine.h"
#include "PluginSession.h"
#include "SignalRun.h"
#include "WindowCapture.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int failWith (const juce::String& message, int code)
{
    std::cerr << "error: " << message.replaceCharacters ("\r\n", "  ") << std::endl;
    return code;
}

int runCommand (vhost::HostOptions& options)
{
    using vhost::Command;

    juce::String error;
    vhost::SignalRun signalRun;

    if (options.command == Command::process && ! signalRun.openInput (options, error))
        return failWith (error, exitFailure);

    vhost::PluginSession session;
    if (! session.load (options.bundlePath, options.sampleRate, options.blockSize, error))
        return failWith (error, exitFailure);

    vhost::HostReport report;

    if (options.command == Command::info)
    {
        session.reportIdentity (report);
        vhost::reportFactoryClasses (session.getBundle(), report);
        session.reportBuses (report);
        session.reportLayouts (report);
    }

    if (! session.applyLayout (options.channels, error))
        return failWith (error, exitFailure);

    if (options.stateFile.isNotEmpty() || options.rawStateFile.isNotEmpty())
    {
        const bool raw = options.rawStateFile.isNotEmpty();
        const auto file = vhost::fileFromArgument (raw ? options.rawStateFile : options.stateFile);
        if (! session.loadState (file, raw, error))
            return failWith (error, exitFailure);
    }

    if (options.bareStateFile.isNotEmpty())
    {
        // Larger than any state a host keeps, yet room for streams well past what the plug-in takes.
        constexpr juce::int64 maxBareStateSize = 64 * 1024 * 1024;
        const auto file = vhost::fileFromArgument (options.bareStateFile);
        juce::MemoryBlock bytes;
        if (file.getSize() > maxBareStateSize || ! file.loadFileAsData (bytes))
            return failWith ("cannot read " + options.bareStateFile + " (at most 64 MiB)", exitFailure);

        const auto accepted = vhost::setComponentState (session.getInstance(), bytes, ! options.unsizedStream);
        if (! accepted)
            return failWith ("the plug-in has no IComponent", exitFailure);
        report.add ("bare-state", *accepted ? "accepted" : "refused");
    }

    for (size_t i = 0; i < options.settings.size(); ++i)
        if (! session.applySetting (options.settings[i], (int) i, report, error))
            return failWith (error, exitUsage);

    auto& instance = session.getInstance();
    instance.prepareToPlay (options.sampleRate, options.blockSize);

    switch (options.command)
    {
        case Command::info:
            session.reportProcessing (report);
            session.reportParameters (report);
            break;

        case Command::params:
            session.reportParameters (report);
            break;

        case Command::process:
            session.reportProcessing (report);
            if (! signalRun.run (instance, options, report, error))
                return failWith (error, exitFailure);
            break;

        case Command::saveState:
        {
            const auto file = vhost::fileFromArgument (options.outputFile);
            if (const auto why = vhost::whyNotWritable (file, "--out"); why.isNotEmpty())
                return failWith (why, exitFailure);
            if (! session.saveState (file, options.raw, error))
                return failWith (error, exitFailure);
            report.add ("state-file", file.getFullPathName());
            report.add ("state-form", options.raw ? "component-chunk" : "host-state");
            report.add ("state-bytes", file.getSize());
            break;
        }

        case Command::snapshot:
            if (! vhost::takeSnapshot (session, options, report, error))
                return failWith (error, exitFailure);
            // What the host holds once the editor has closed: what its clicks told the host.
            session.reportParameters (report);
            break;

        case Command::help:
            break;
    }

    session.release();
    std::cout << (options.json ? report.toJson() : report.toText()) << std::flush;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    auto options = vhost::parseCommandLine (args, error);

    if (! options)
        return failWith (error, exitUsage);

    if (options->command == vhost::Command::help)
    {
        std::cout << vhost::getUsageText();
        return 0;
    }

    if (options->command == vhost::Command::snapshot && vhost::WindowCapture::displayNamed())
        vhost::WindowCapture::prepareProcess();
    else
        vhost::WindowCapture::stayOffDisplays();

    // JUCE's VST 3 hosting needs a message manager; this thread becomes its message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return runCommand (*options);
}
