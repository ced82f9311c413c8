// Command line of the host tool: what to load, how to set it up and what to do with it.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace vhost
{
enum class Command { help, info, params, process, saveState, snapshot };

enum class SignalKind { impulse, sine, noise, silence };

struct ParameterSetting
{
    juce::String parameter;  // index or name
    juce::String value;      // normalised number, or the value text when byText
    bool byText = false;
};

// A user's action on the open view: a left click at a point of the panel (in the design
// pixels of the 1600 x 665 panel); a key ("return" or "escape") or text typed in the dialog that
// the actions before it opened; or a wait for a file to appear (what a dialog should write).
struct ViewAction
{
    enum class Kind { click, key, text, waitForFile, dialogPicture };
    Kind kind = Kind::click;
    std::pair<int, int> at;
    juce::String key;   // the key, the text, or the file's or picture's path
};

struct HostOptions
{
    Command command = Command::help;
    juce::String bundlePath;

    double sampleRate = 44100.0;
    bool sampleRateGiven = false;
    int blockSize = 512;
    int channels = 2;
    bool channelsGiven = false;

    juce::String stateFile;     // host state, as save-state writes it
    juce::String rawStateFile;  // raw component chunk
    juce::String bareStateFile; // bytes handed to IComponent::setState as they are
    bool unsizedStream = false; // ... in a stream that cannot tell its size
    std::vector<ParameterSetting> settings;
    bool json = false;

    // process
    SignalKind signal = SignalKind::impulse;
    juce::String inputFile;
    std::optional<juce::int64> lengthSamples;
    std::optional<double> lengthSeconds;
    double frequency = 1000.0;
    std::optional<double> amplitude;
    juce::int64 impulseAt = 0;
    juce::int64 seed = 1;
    std::optional<double> tempo;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    int settleMilliseconds = 0;
    juce::int64 summaryFrom = 0;
    std::optional<double> threshold;

    // process (output WAV), save-state (state file) and snapshot (PNG)
    juce::String outputFile;
    bool raw = false;

    // snapshot
    double viewScale = 1.0;                      // content scale the host gives the view
    std::optional<std::pair<int, int>> viewSize; // size the host asks the open view for
    bool offscreen = false;
    int reopenCount = 0;
    bool settleGiven = false;
    std::optional<std::pair<int, int>> cornerDrag; // a drag of the view's resize corner by (dx, dy)
    bool cornerDoubleClick = false;
    std::vector<ViewAction> actions; // in the order given, after the corner
};

// Parses argv[1..]. On failure returns nothing and sets error to one line without a trailing newline.
std::optional<HostOptions> parseCommandLine (const juce::StringArray& args, juce::String& error);

juce::String getUsageText();

juce::String signalName (SignalKind kind);
} // namespace vhost
