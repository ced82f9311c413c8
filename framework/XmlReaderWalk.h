#pragma once

#include <juce_core/juce_core.h>

namespace morvane
{
enum class ReaderWalk
{
    fine,       // the reader stays within its text and nests no deeper than the limit
    tooDeep,    // the reader would recurse deeper than the limit
    overrun,    // the reader would step past the end of its text
    endless     // the reader would never finish
};

// Follows the text the way juce::XmlDocument reads it, step for step, without building
// anything, and tells how the reader would fare. The text must be valid UTF-8 and declare no
// entities (see parseXmlText). When deepest is given it receives the deepest nesting met, in
// elements whose children the reader went on to read.
ReaderWalk walkAsTheReaderWould (const juce::String& text, int depthLimit, int* deepest = nullptr);
} // namespace morvane
