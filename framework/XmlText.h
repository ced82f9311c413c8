#pragma once

#include <juce_core/juce_core.h>

namespace morvane
{
// Result of parsing an XML document: the root element, or none and the reader's message.
struct ParsedXml
{
    std::unique_ptr<juce::XmlElement> element;
    juce::String error;
};

// Parses a document held in memory. The parser is given no file to resolve external DTDs or
// entities against, so no document can make it open another file. Documents nested deeper than
// any state of ours could be are refused before parsing: the reader recurses per level.
ParsedXml parseXmlText (const juce::String& text);

// Reads the file as text (byte-order marks honoured) and parses that text as above.
// A file that cannot be read gives no element.
ParsedXml parseXmlFile (const juce::File& file);

// Writes data to a temporary file beside the target and renames it over the target only when
// every byte reached the disk; a failed or short write leaves the old file as it was.
bool replaceFileSafely (const juce::File& target, const void* data, size_t size);

// The element in JUCE's standard document form (declaration, blank line, 60-column wrapping,
// two-space indents, CR LF line ends), written as above.
bool writeXmlFile (const juce::XmlElement& element, const juce::File& target);

// Plain UTF-8 text with the given line ends, written as above.
bool writeTextFile (const juce::File& target, const juce::String& text, const char* newLine = "\r\n");

// Decodes len bytes of UTF-8 into text, stopping at the first zero byte; never reads past len.
juce::String textFromUTF8Bytes (const void* data, size_t len);
} // namespace morvane
