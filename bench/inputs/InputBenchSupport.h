// What the input benches share: their options' lists ("a,b,c") and the choice they make, and the
// peak memory of the process.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vbench
{
inline std::vector<std::string> splitList (const char* text)
{
    std::vector<std::string> items;
    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");

    for (auto& token : tokens)
        items.push_back (token.trim().toStdString());

    return items;
}

// Everything is chosen when nothing is named.
inline bool chosen (const std::vector<std::string>& wanted, const std::string& name)
{
    return wanted.empty() || std::find (wanted.begin(), wanted.end(), name) != wanted.end();
}

// A memory figure of this process's from the system's own count ("VmHWM:", "VmRSS:"), in bytes.
inline double statusBytes (const char* field)
{
    double bytes = 0.0;
    const auto length = std::strlen (field);

    if (auto* status = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];

        while (std::fgets (line, sizeof (line), status) != nullptr)
            if (std::strncmp (line, field, length) == 0)
                bytes = std::atof (line + length) * 1024.0;

        std::fclose (status);
    }

    return bytes;
}

// The peak the process's memory reached since it started or since the peak was last reset, in
// bytes.
inline double peakBytes()
{
    return statusBytes ("VmHWM:");
}
} // namespace vbench
