/*
 * Turns the tool's arguments into a HostOptions value, or into nothing plus a message in the
 * caller's error string. The first argument picks the command. After it, one argument without
 * leading dashes is taken as the bundle path, and every other argument is matched against the
 * option table, which says whether the option takes a value and which commands accept it. Parser
 * then gives each option its meaning and range check, and runs the checks between options once all
 * arguments are read. A --help or -h anywhere short-circuits everything else. The file also maps
 * signal kinds back to names and holds the usage text.
 */
#include "HostCommandLine.h"
#include "ArgumentPath.h"

#include "artwork/PanelArtwork.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vhost
{
namespace
{
// One bit per command, so an option's set of commands is a mask tested with a single AND. help has
// no bit, so no option is ever accepted for it.
enum CommandBit : unsigned
{
    infoBit = 1u << 0,
    paramsBit = 1u << 1,
    processBit = 1u << 2,
    saveStateBit = 1u << 3,
    snapshotBit = 1u << 4,
    anyCommand = infoBit | paramsBit | processBit | saveStateBit | snapshotBit
};

// One row of the option table. name is matched exactly, dashes included. takesValue decides
// whether a value is required, and commands is the mask of CommandBit values that accept the
// option.
struct OptionSpec
{
    const char* name;
    bool takesValue;
    unsigned commands;
};

// Acceptance is decided here and meaning in Parser::apply, so every name in this table needs a
// branch there; a name without one passes the table and then fails as "unknown option" inside
// apply.
constexpr OptionSpec optionSpecs[] = {
    { "--sample-rate", true, anyCommand },
    { "--block-size", true, anyCommand },
    { "--channels", true, anyCommand },
    { "--load-state", true, anyCommand },
    { "--load-raw-state", true, anyCommand },
    { "--load-bare-state", true, anyCommand },
    { "--unsized-stream", false, anyCommand },
    { "--set", true, anyCommand },
    { "--set-text", true, anyCommand },
    { "--json", false, anyCommand },
    { "--signal", true, processBit },
    { "--in", true, processBit },
    { "--samples", true, processBit },
    { "--seconds", true, processBit },
    { "--frequency", true, processBit },
    { "--amplitude", true, processBit },
    { "--impulse-at", true, processBit },
    { "--seed", true, processBit },
    { "--tempo", true, processBit },
    { "--time-sig", true, processBit },
    { "--settle-ms", true, processBit | snapshotBit },
    { "--summary-from", true, processBit },
    { "--threshold", true, processBit },
    { "--out", true, processBit | saveStateBit | snapshotBit },
    { "--raw", false, saveStateBit },
    { "--scale", true, snapshotBit },
    { "--size", true, snapshotBit },
    { "--offscreen", false, snapshotBit },
    { "--reopen", true, snapshotBit },
    { "--drag-corner", true, snapshotBit },
    { "--double-click-corner", false, snapshotBit },
    { "--click", true, snapshotBit },
    { "--key", true, snapshotBit },
    { "--type", true, snapshotBit },
    { "--wait-for-file", true, snapshotBit },
    { "--dialog-out", true, snapshotBit },
};

// Upper bound for --samples and --summary-from, and one above the largest --impulse-at: 100
// million samples, about 37.8 minutes at 44100 Hz.
constexpr juce::int64 maxSamples = 100000000;

// Returns 0 for help, so the mask test in parseCommandLine would refuse every option; help has
// already returned before that test is reached.
unsigned bitFor (Command command)
{
    switch (command)
    {
        case Command::info:      return infoBit;
        case Command::params:    return paramsBit;
        case Command::process:   return processBit;
        case Command::saveState: return saveStateBit;
        case Command::snapshot:  return snapshotBit;
        case Command::help:      break;
    }
    return 0;
}

// Exact, case-sensitive names; "Info" or "save_state" give nullopt, which parseCommandLine reports
// as an unknown command.
std::optional<Command> commandFromName (const juce::String& name)
{
    if (name == "info")       return Command::info;
    if (name == "params")     return Command::params;
    if (name == "process")    return Command::process;
    if (name == "save-state") return Command::saveState;
    if (name == "snapshot")   return Command::snapshot;
    if (name == "help")       return Command::help;
    return std::nullopt;
}

// Linear scan of the static table; the returned pointer refers to the table itself and stays valid
// for the program's life.
const OptionSpec* findOption (const juce::String& name)
{
    for (const auto& spec : optionSpecs)
        if (name == spec.name)
            return &spec;
    return nullptr;
}

// The whole text must be the number: "12abc", "" and " 3" are refused.
std::optional<double> parseDouble (const juce::String& text)
{
    // strtod silently skips leading whitespace, so it is refused here explicitly to keep " 3"
    // invalid, as the comment above promises.
    const auto utf8 = text.toStdString();
    if (utf8.empty() || std::isspace ((unsigned char) utf8.front()))
        return std::nullopt;

    char* end = nullptr;
    // errno is cleared first so that an ERANGE left over from an earlier call is not mistaken for
    // an overflow of this text.
    errno = 0;
    const double value = std::strtod (utf8.c_str(), &end);
    // The end pointer must reach the last byte, so "12abc" fails. ERANGE catches "1e999", and
    // isfinite rejects "inf" and "nan", which strtod itself accepts.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// Declared early because integerPair, just below, calls it.
std::optional<juce::int64> parseInteger (const juce::String& text);

// Two whole numbers around a separator ("600x300", "-20,40"), both within low .. high.
std::optional<std::pair<int, int>> integerPair (const juce::String& text, juce::juce_wchar separator, int low, int high)
{
    // Example: "600x300" with 'x' gives at = 3, first "600" and second "300". With no separator at
    // is -1, and the at <= 0 test below refuses it along with an empty first part such as "x300".
    const int at = text.indexOfChar (separator);
    const auto first = parseInteger (text.substring (0, at));
    const auto second = parseInteger (text.substring (at + 1));

    // Both parts are parsed before this test, but their results count only when the separator sits
    // after at least one character. "1x2x3" fails because the second part "2x3" is not a whole
    // number.
    if (at <= 0 || ! first || ! second || *first < low || *first > high || *second < low || *second > high)
        return std::nullopt;
    // The bounds checked above keep both values within int, so the casts cannot truncate.
    return std::make_pair ((int) *first, (int) *second);
}

// Base 10 only, so "0x10" stops at the 'x' and is refused, while "+5" and "-20" are accepted. Text
// outside the long long range gives ERANGE and is refused.
std::optional<juce::int64> parseInteger (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    if (utf8.empty() || std::isspace ((unsigned char) utf8.front()))
        return std::nullopt;

    char* end = nullptr;
    errno = 0;
    // As in parseDouble, errno is cleared before the call and the end pointer must cover the whole
    // text.
    const long long value = std::strtoll (utf8.c_str(), &end, 10);
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE)
        return std::nullopt;
    return (juce::int64) value;
}

// Writes into the caller's HostOptions and error string through references, so both must outlive
// it. Call apply once per option in argument order, then finish once.
class Parser
{
public:
    Parser (HostOptions& o, juce::String& e) : options (o), error (e) {}

    // The name has already passed the option table and the command mask, and value is empty for
    // options that take none. A repeated single-valued option overwrites the earlier one, while
    // --set, --set-text, --click, --key, --type, --wait-for-file and --dialog-out append in order.
    bool apply (const juce::String& name, const juce::String& value)
    {
        if (name == "--sample-rate")
        {
            // sampleRateGiven is set only after the range check passes, so it marks a rate that
            // was both given and valid.
            if (! number (name, value, 1000.0, 768000.0, options.sampleRate)) return false;
            options.sampleRateGiven = true;
            return true;
        }
        if (name == "--block-size")
            return integer (name, value, 1, 65536, options.blockSize);
        if (name == "--channels")
        {
            if (! integer (name, value, 1, 2, options.channels)) return false;
            options.channelsGiven = true;
            return true;
        }
        if (name == "--load-state")     return path (name, value, options.stateFile);
        if (name == "--load-raw-state") return path (name, value, options.rawStateFile);
        if (name == "--load-bare-state") return path (name, value, options.bareStateFile);
        // The split is at the first '=', so "--set=gain=0.5" arrives here as name "--set" and
        // value "gain=0.5", giving parameter "gain" and value "0.5". A parameter name cannot
        // contain '=', but a --set-text value can.
        if (name == "--set" || name == "--set-text")
        {
            const int equals = value.indexOfChar ('=');
            // equals is -1 when '=' is missing and 0 when the parameter part is empty ("=0.5");
            // both are refused.
            if (equals <= 0)
                return fail (name + " needs PARAMETER=VALUE, got '" + value + "'");

            ParameterSetting setting;
            setting.parameter = value.substring (0, equals);
            setting.value = value.substring (equals + 1);
            setting.byText = name == "--set-text";

            // Only --set is range-checked here. --set-text keeps its text as given, even empty,
            // for the plug-in's own parsing later.
            if (! setting.byText)
            {
                const auto normalised = parseDouble (setting.value);
                if (! normalised || *normalised < 0.0 || *normalised > 1.0)
                    return fail ("--set needs a normalised value from 0 to 1, got '" + setting.value + "'");
            }

            options.settings.push_back (setting);
            return true;
        }
        if (name == "--json")
        {
            options.json = true;
            return true;
        }
        if (name == "--unsized-stream")
        {
            options.unsizedStream = true;
            return true;
        }
        if (name == "--signal")
        {
            // Names are case-sensitive, and they match those returned by signalName.
            if (value == "impulse")      options.signal = SignalKind::impulse;
            else if (value == "sine")    options.signal = SignalKind::sine;
            else if (value == "noise")   options.signal = SignalKind::noise;
            else if (value == "silence") options.signal = SignalKind::silence;
            else return fail ("--signal must be impulse, sine, noise or silence, got '" + value + "'");
            // Recorded separately so that finish can refuse --signal together with --in, even when
            // the named signal is the default one.
            signalGiven = true;
            return true;
        }
        if (name == "--in")  return path (name, value, options.inputFile);
        if (name == "--out") return path (name, value, options.outputFile);
        if (name == "--samples")
        {
            juce::int64 samples = 0;
            // The length is stored only after it validates, so finish can tell --samples was
            // given.
            if (! integer (name, value, (juce::int64) 1, maxSamples, samples)) return false;
            options.lengthSamples = samples;
            return true;
        }
        if (name == "--seconds")
        {
            double seconds = 0.0;
            if (! number (name, value, 1.0e-6, 3600.0, seconds)) return false;
            options.lengthSeconds = seconds;
            return true;
        }
        if (name == "--frequency") return number (name, value, 1.0e-3, 1.0e6, options.frequency);
        if (name == "--amplitude")
        {
            double amplitude = 0.0;
            if (! number (name, value, -1000.0, 1000.0, amplitude)) return false;
            options.amplitude = amplitude;
            return true;
        }
        // Bounded one below maxSamples so that the index can lie inside the longest allowed
        // length. It is not compared with the length actually chosen.
        if (name == "--impulse-at") return integer (name, value, (juce::int64) 0, maxSamples - 1, options.impulseAt);
        if (name == "--seed")
        {
            // No range is applied, so any whole number that fits in 64 bits, negative ones
            // included, is a valid seed.
            const auto seed = parseInteger (value);
            if (! seed) return fail ("--seed needs a whole number, got '" + value + "'");
            options.seed = *seed;
            return true;
        }
        if (name == "--tempo")
        {
            double tempo = 0.0;
            if (! number (name, value, 1.0, 999.0, tempo)) return false;
            options.tempo = tempo;
            return true;
        }
        if (name == "--time-sig")
        {
            // Same split as integerPair, at '/': "3/4" gives 3 and 4, while "/4", "3" and "3/0"
            // are refused.
            const int slash = value.indexOfChar ('/');
            const auto top = parseInteger (value.substring (0, slash));
            const auto bottom = parseInteger (value.substring (slash + 1));
            if (slash <= 0 || ! top || ! bottom || *top < 1 || *top > 64 || *bottom < 1 || *bottom > 64)
                return fail ("--time-sig needs N/D with both parts from 1 to 64, got '" + value + "'");
            options.timeSigNumerator = (int) *top;
            options.timeSigDenominator = (int) *bottom;
            return true;
        }
        // Accepted by both process and snapshot; the flag is set before the range check, and a
        // failed check ends the whole parse anyway.
        if (name == "--settle-ms")
        {
            options.settleGiven = true;
            return integer (name, value, 0, 10000, options.settleMilliseconds);
        }
        if (name == "--summary-from") return integer (name, value, (juce::int64) 0, maxSamples, options.summaryFrom);
        if (name == "--threshold")
        {
            double threshold = 0.0;
            // The lower bound is above zero, so a threshold of 0 or below is refused.
            if (! number (name, value, 1.0e-30, 1.0e6, threshold)) return false;
            options.threshold = threshold;
            return true;
        }
        if (name == "--raw")
        {
            options.raw = true;
            return true;
        }
        if (name == "--scale") return number (name, value, 0.25, 4.0, options.viewScale);
        if (name == "--size")
        {
            // The optional is overwritten even on failure, and the parse then ends, so an invalid
            // --size never survives.
            options.viewSize = integerPair (value, 'x', 1, 8192);
            return options.viewSize ? true : fail ("--size needs WxH with both from 1 to 8192, got '" + value + "'");
        }
        if (name == "--offscreen")
        {
            options.offscreen = true;
            return true;
        }
        if (name == "--reopen") return integer (name, value, 0, 1000, options.reopenCount);
        if (name == "--drag-corner")
        {
            // Both deltas may be negative; "-20,40" splits at the comma to give -20 and 40.
            options.cornerDrag = integerPair (value, ',', -8192, 8192);
            return options.cornerDrag ? true : fail ("--drag-corner needs DX,DY with both from -8192 to 8192, got '" + value + "'");
        }
        if (name == "--double-click-corner")
        {
            options.cornerDoubleClick = true;
            return true;
        }
        if (name == "--click")
        {
            // integerPair applies one range to both numbers, sized to the width, so y needs its
            // own test. With the usage text's 1600 x 665 panel, "584,623" passes, while "10,700"
            // passes integerPair but fails the height test.
            const auto at = integerPair (value, ',', 0, artwork::panelWidth - 1);
            if (! at || at->second >= artwork::panelHeight)
                return fail ("--click needs X,Y within the " + juce::String (artwork::panelWidth) + " x "
                             + juce::String (artwork::panelHeight) + " panel, got '" + value + "'");
            options.actions.push_back ({ ViewAction::Kind::click, *at, {} });
            return true;
        }
        if (name == "--key")
        {
            // "close" is stored as a key name here; the usage text gives its meaning.
            if (value != "return" && value != "escape" && value != "close")
                return fail ("--key needs return, escape or close, got '" + value + "'");
            options.actions.push_back ({ ViewAction::Kind::key, {}, value });
            return true;
        }
        if (name == "--type")
        {
            if (value.isEmpty())
                return fail ("--type needs some text");
            options.actions.push_back ({ ViewAction::Kind::text, {}, value });
            return true;
        }
        // Both become actions among the clicks, keys and texts, run in argument order, and their
        // text is an absolute path resolved at parse time.
        if (name == "--wait-for-file" || name == "--dialog-out")
        {
            if (value.isEmpty())
                return fail (name + " needs a file");
            // Taken now: a dialog the plug-in opens may change the working folder.
            options.actions.push_back ({ name == "--dialog-out" ? ViewAction::Kind::dialogPicture : ViewAction::Kind::waitForFile,
                                         {}, vhost::fileFromArgument (value).getFullPathName() });
            return true;
        }
        // Reached only for a table name that has no branch above.
        return fail ("unknown option " + name);
    }

    // Runs once after all arguments are read, and only when a bundle path was given. Checks run in
    // this order, so only the first broken rule is reported.
    bool finish()
    {
        if (options.inputFile.isNotEmpty() && signalGiven)
            return fail ("give either --signal or --in, not both");
        if (options.lengthSamples && options.lengthSeconds)
            return fail ("give either --samples or --seconds, not both");
        // Each bool converts to 0 or 1, so the sum counts how many of the three state files were
        // named.
        if ((int) options.stateFile.isNotEmpty() + (int) options.rawStateFile.isNotEmpty() + (int) options.bareStateFile.isNotEmpty() > 1)
            return fail ("give one of --load-state, --load-raw-state and --load-bare-state");
        if (options.unsizedStream && options.bareStateFile.isEmpty())
            return fail ("--unsized-stream goes with --load-bare-state");
        if (options.command == Command::saveState && options.outputFile.isEmpty())
            return fail ("save-state needs --out FILE");
        // endsWithIgnoreCase means "shot.PNG" is accepted too.
        if (options.command == Command::snapshot && ! options.outputFile.endsWithIgnoreCase (".png"))
            return fail ("snapshot needs --out FILE.png");
        // Any entry in actions counts, so --dialog-out is refused with --offscreen as well,
        // although the message does not name it.
        if ((options.cornerDrag || options.cornerDoubleClick || ! options.actions.empty()) && options.offscreen)
            return fail ("--drag-corner, --double-click-corner and the view's actions (--click, --key, --type, --wait-for-file) need the view in a window, not --offscreen");
        return true;
    }

    // Overwrites the error and returns false, so a caller can write return fail (...); only the
    // latest message survives.
    bool fail (const juce::String& message)
    {
        error = message;
        return false;
    }

private:
    // Both bounds are inclusive. The message prints the bounds through juce::String's number
    // formatting.
    bool number (const juce::String& name, const juce::String& text, double low, double high, double& out)
    {
        const auto value = parseDouble (text);
        if (! value || *value < low || *value > high)
            return fail (name + " needs a number from " + juce::String (low) + " to " + juce::String (high)
                         + ", got '" + text + "'");
        out = *value;
        return true;
    }

    // The comparison is done in int64 so that int and int64 fields share one check. The cast back
    // to Int happens only after the value is known to lie within the bounds.
    template <typename Int>
    bool integer (const juce::String& name, const juce::String& text, Int low, Int high, Int& out)
    {
        const auto value = parseInteger (text);
        if (! value || *value < (juce::int64) low || *value > (juce::int64) high)
            return fail (name + " needs a whole number from " + juce::String (low) + " to " + juce::String (high)
                         + ", got '" + text + "'");
        out = (Int) *value;
        return true;
    }

    // The text is stored as typed, unlike --wait-for-file and --dialog-out, which are resolved to
    // a full path immediately.
    bool path (const juce::String& name, const juce::String& text, juce::String& out)
    {
        if (text.isEmpty())
            return fail (name + " needs a file name");
        out = text;
        return true;
    }

    // References to the caller's objects; Parser owns neither.
    HostOptions& options;
    juce::String& error;
    // Set only by a valid --signal.
    bool signalGiven = false;
};
} // namespace

// Order of work: help scan, command, then each argument in turn (bundle path or option), then the
// bundle check, then finish. The first error stops the parse and leaves its message in error.
std::optional<HostOptions> parseCommandLine (const juce::StringArray& args, juce::String& error)
{
    HostOptions options;
    Parser parser (options, error);

    // Every argument is scanned, option values included, so "process a.vst3 --in --help" prints
    // help rather than reading a file named "--help".
    for (const auto& arg : args)
    {
        if (arg == "--help" || arg == "-h")
        {
            options.command = Command::help;
            return options;
        }
    }

    if (args.isEmpty())
    {
        parser.fail ("no command given (try --help)");
        return std::nullopt;
    }

    const auto command = commandFromName (args[0]);
    if (! command)
    {
        parser.fail ("unknown command '" + args[0] + "' (try --help)");
        return std::nullopt;
    }

    options.command = *command;
    // help needs no bundle, and any further arguments are ignored.
    if (options.command == Command::help)
        return options;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Any argument without the double dash, wherever it sits after the command, is the bundle
        // path. A second such argument is an error, so a value beginning with a single dash must
        // follow its option rather than stand alone.
        if (! arg.startsWith ("--"))
        {
            if (options.bundlePath.isNotEmpty())
            {
                parser.fail ("unexpected argument '" + arg + "'");
                return std::nullopt;
            }
            options.bundlePath = arg;
            continue;
        }

        // "--name=value" or "--name value".
        const int equals = arg.indexOfChar ('=');
        // Only an '=' after the first character splits the argument, so "--out=a=b.wav" gives name
        // "--out" and value "a=b.wav".
        const auto name = equals > 0 ? arg.substring (0, equals) : arg;
        const auto* spec = findOption (name);

        if (spec == nullptr)
        {
            parser.fail ("unknown option " + name + " (try --help)");
            return std::nullopt;
        }
        // Example: "--raw" with process fails here, since its mask holds only saveStateBit.
        if ((spec->commands & bitFor (options.command)) == 0)
        {
            parser.fail ("option " + name + " does not apply to " + args[0]);
            return std::nullopt;
        }

        juce::String value;
        if (spec->takesValue)
        {
            // The next argument is taken as the value whatever it looks like, so "--out --json"
            // writes to a file named "--json".
            if (equals > 0)
                value = arg.substring (equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
            {
                parser.fail ("option " + name + " needs a value");
                return std::nullopt;
            }
        }
        else if (equals > 0)
        {
            parser.fail ("option " + name + " takes no value");
            return std::nullopt;
        }

        if (! parser.apply (name, value))
            return std::nullopt;
    }

    // Checked after the loop and before finish, so a missing bundle is reported ahead of any
    // conflict between options.
    if (options.bundlePath.isEmpty())
    {
        parser.fail (args[0] + " needs the path of a .vst3 bundle");
        return std::nullopt;
    }

    if (! parser.finish())
        return std::nullopt;

    return options;
}

// The inverse of the --signal branch in Parser::apply; a value outside the four kinds gives an
// empty string.
juce::String signalName (SignalKind kind)
{
    switch (kind)
    {
        case SignalKind::impulse: return "impulse";
        case SignalKind::sine:    return "sine";
        case SignalKind::noise:   return "noise";
        case SignalKind::silence: return "silence";
    }
    return {};
}

// Hand-written, so option names, ranges and defaults here must be kept in step with the option
// table and Parser::apply when either changes.
juce::String getUsageText()
{
    return R"(usage: vantrel-host <command> <bundle.vst3> [options]

Loads a VST 3 bundle through JUCE's VST 3 hosting and prints "key: value" lines
(or one JSON object with --json). Only snapshot uses a display.

commands:
  info        identity, factory classes, buses, accepted layouts, latency, tail, parameters
  params      parameters: index, id, name, default, value and their texts
  process     process a signal and print a summary of the output per channel
  save-state  write the state to --out FILE
  snapshot    open the plug-in's editor and write a PNG of what it shows to --out FILE.png
  help        this text (also -h, --help)

options for every command (applied in this order: layout, state file, --set/--set-text
in the order given, then prepare at the sample rate and block size):
  --sample-rate HZ        sample rate, 1000 to 768000 (default 44100; process --in: the file's)
  --block-size N          samples per block, 1 to 65536 (default 512)
  --channels 1|2          main input and output layout, mono/mono or stereo/stereo (default 2)
  --load-state FILE       restore a host state written by save-state
  --load-raw-state FILE   restore a raw component chunk written by save-state --raw
  --load-bare-state FILE  hand the file's bytes, unchecked, to the plug-in's IComponent::setState
                          as a bare VST 3 host does, in a stream that tells its size; prints
                          "bare-state: accepted" or "bare-state: refused"
  --unsized-stream        with --load-bare-state, a stream that cannot tell its size
  --set P=V               set parameter P (index or name) to normalised value V (0 to 1)
  --set-text P=TEXT       set parameter P from a value text, through the plug-in's own parsing
  --json                  print one flat JSON object instead of lines

process options:
  --signal impulse|sine|noise|silence   generated input (default impulse)
  --in FILE               process a WAV/AIFF/FLAC file instead (mono files feed every channel)
  --samples N | --seconds S            length (default 1 s; with --in the file's length)
  --frequency HZ          sine frequency (default 1000)
  --amplitude A           impulse height or sine/noise peak (default 1 for impulse, 0.5 otherwise)
  --impulse-at N          sample index of the impulse (default 0)
  --seed N                noise seed (default 1)
  --tempo BPM             give the plug-in a playing transport at this tempo
  --time-sig N/D          time signature of that transport (default 4/4)
  --settle-ms MS          first process one block of silence (it carries the transport), then
                          wait MS ms of real time before the signal, so the plug-in's own timers
                          (e.g. one that follows the host tempo) can act; not part of the output
  --summary-from N        summarise the output from sample N on (default 0)
  --threshold T           also report the first sample whose magnitude reaches T
  --out FILE.wav          write the output as 32-bit float WAV

save-state options:
  --out FILE              where to write the state (required)
  --raw                   write the raw component chunk (what the plug-in's IComponent::getState
                          writes) instead of JUCE's host state (XML around the component chunk)

snapshot options:
  --out FILE.png          where to write the picture (required)
  --scale S               content scale the host gives the view, 0.25 to 4 (default 1)
  --size WxH              after opening, the host asks the view for this size, as a host
                          window resize does (the view may constrain or refuse it)
  --reopen N              first open and close the editor N times (default 0)
  --settle-ms MS          let the editor run at least MS ms before the picture (default 250)
  --drag-corner DX,DY     then, as a user would, press the view's resize corner (5 pixels in
                          from its bottom right), drag it by DX,DY pixels and release it
  --double-click-corner   then double-click the view's resize corner there
  --click X,Y             then click the panel at X,Y in its own design pixels (1600 x 665,
                          e.g. 584,623 is "next"), as a user would; repeatable
  --key return|escape|close
                          then press that key in the dialog that the click or key before it
                          opened (its default or cancel button), once the dialog shows, and
                          wait for the dialog to close (an error when either takes over 20 s);
                          close asks the dialog's window to close, as its close button does.
                          Prints dialog.N.title, the title of the Nth dialog answered, and
                          dialog.N.text, the message it showed (empty for a file dialog; a
                          line break shows as \n)
  --dialog-out FILE.png   the next --key first writes a PNG of the dialog it answers
  --type TEXT             then type TEXT in that dialog once it shows, key by key, Shift held
                          where a character needs it (e.g. "~fresh" into a save dialog's name
                          box), leaving it open for the key that answers it
  --wait-for-file FILE    then run the host until FILE exists (at most 20 s; an error if it
                          never does), e.g. a preset that a desktop's save dialog writes
                          clicks, keys, text and waits run in the order given, each followed by
                          --settle-ms (these need a window: a display and no --offscreen)
  --offscreen             render the editor of the plug-in's own code, built into this tool,
                          without a window (the default when there is no display); the state
                          and settings are those of the loaded bundle
  With a display (DISPLAY set) the editor is the bundle's VST 3 view, attached to a real X11
  window as JUCE's hosting attaches it, and the picture is what that window shows.
  Prints snapshot.mode (window or offscreen), view.open-width/-height (as opened),
  view.width/-height (after --scale, --size and the corner), image.width/-height, in a window
  snapshot.windows-left (windows of the run still shown once the editor has closed, as a dialog
  the plug-in left behind), and then the host's parameters (parameter.N.*) as they stand once
  the editor has closed.

Errors print one line starting with "error:" on stderr and exit with 1 (failure) or 2 (usage).
)";
}
} // namespace vhost
