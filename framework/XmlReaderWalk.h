#pragma once

#include <juce_core/juce_core.h>

#include <limits>

namespace morvane
{
enum class ReaderWalk
{
    fine,               // the reader stays within its text and nests no deeper than the limit
    tooDeep,            // the reader would recurse deeper than the limit
    overrun,            // the reader would step past the end of its text
    endless,            // the reader would never finish
    notACharacter,      // a character reference the reader would decode names no Unicode character
    tooManyNodes,       // more elements, attributes and texts than the limit
    longNames,          // element and attribute names longer in all than the limit
    tooManyTextReferences, // more references in text than the limit
    tooManyUnknownEntities, // more references to entities the reader does not know than the limit
    internalSubset,     // a document type with declarations, which the reader searches once per unknown entity
    longDocumentType,   // a document type longer than the limit, which the reader splits into tokens
    openEndTag,         // an end tag without its '>', which the reader looks for again at every level
    tooManyReferences   // attribute values whose references, times their length, pass the limit
};

struct ReaderLimits
{
    int depth = std::numeric_limits<int>::max();   // elements inside each other
    // Elements, attributes and texts (character blocks and CDATA sections) in all.
    int nodes = std::numeric_limits<int>::max();
    juce::int64 nameBytes = std::numeric_limits<juce::int64>::max();   // element and attribute names in all
    int textReferences = std::numeric_limits<int>::max();              // references in character blocks
    int unknownEntities = std::numeric_limits<int>::max();
    int documentTypeBytes = std::numeric_limits<int>::max();
    // For each attribute value, its references times its length in bytes, added up.
    juce::int64 referenceCost = std::numeric_limits<juce::int64>::max();
};

// Follows the text the way juce::XmlDocument reads it, step for step, without building
// anything, and tells how the reader would fare. The text must be valid UTF-8 and declare no
// entities (see parseXmlText). When deepest is given it receives the deepest nesting met, in
// elements whose children the reader went on to read. The walk costs time in proportion to the
// text: it stops at the first thing it refuses.
ReaderWalk walkAsTheReaderWould (const juce::String& text, const ReaderLimits& limits, int* deepest = nullptr);
} // namespace morvane
