// Ordered key/value output of the host tool: "key: value" lines, or one flat JSON object.
#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace vhost
{
class HostReport
{
public:
    void add (const juce::String& key, const juce::String& value) { entries.push_back ({ key, juce::var (value) }); }
    void add (const juce::String& key, const char* value)         { add (key, juce::String (value)); }
    void add (const juce::String& key, bool value)                { entries.push_back ({ key, juce::var (value) }); }
    void add (const juce::String& key, int value)                 { entries.push_back ({ key, juce::var (value) }); }
    void add (const juce::String& key, juce::int64 value)         { entries.push_back ({ key, juce::var (value) }); }
    void add (const juce::String& key, double value)              { entries.push_back ({ key, juce::var (value) }); }

    // The whole report is printed at the end, so a run that fails prints its error alone.
    juce::String toText() const;
    juce::String toJson() const;

    // Numbers are written with 9 significant digits: enough to tell floats apart.
    static juce::String formatNumber (double value);

private:
    std::vector<std::pair<juce::String, juce::var>> entries;
};
} // namespace vhost
