// Paths given on the host tool's command line, read as the system reads them.
#pragma once

#include <juce_core/juce_core.h>

namespace vhost
{
// Relative to the working folder unless it starts with "/": JUCE's getChildFile would take a
// leading "~" or "~name" for a home folder, which a name on a command line never means.
inline juce::File fileFromArgument (const juce::String& path)
{
    if (path.startsWithChar ('/'))
        return juce::File (path);
    return juce::File (juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + path);
}

// Why the file named by option cannot be written (empty when it can): a folder there, or a link
// to one, is never replaced.
inline juce::String whyNotWritable (const juce::File& file, const juce::String& option)
{
    if (file.isDirectory())
        return option + " names a folder, which is never replaced: " + file.getFullPathName();
    return {};
}
} // namespace vhost
