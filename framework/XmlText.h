#pragma once

#include <juce_core/juce_core.h>

#include "Utf8Text.h"

#include <functional>
#include <mutex>
#include <optional>

namespace morvane
{
// Deletes an element read from outside, then lets go of the names it brought into JUCE's pool,
// which is one for the whole process and sorted: names left there would make every later read
// dearer. Names that anything else still holds stay. Until then it holds the read's turn (see
// outsideReadTurn).
struct OutsideElementDeleter
{
    std::unique_lock<std::recursive_mutex> turn;

    void operator() (juce::XmlElement* element);
};

// Taken by every read of an outside document from its parse to the collection of its names, so
// that the pool holds the names of one outside document at a time: what a read costs does not
// depend on the names another read has in flight, and JUCE's lock of the pool (a priority-
// inheritance mutex, which costs a trip into the kernel for each name when threads meet on it)
// is never fought over by two reads. Recursive, so that a thread may read a document while it
// holds another. Taken after the message thread's hold and before the processor's callback lock,
// never the other way: a thread that holds it takes neither the message thread's lock nor waits
// for the message thread.
std::recursive_mutex& outsideReadTurn() noexcept;

// Result of parsing an XML document: the root element, or none and the reader's message. The
// element holds the read's turn, which only the thread that took it may give back: the result is
// neither copied nor moved, and its element cannot be taken out of it, so it ends on the thread
// that made it.
struct ParsedXml
{
    ParsedXml (std::unique_ptr<juce::XmlElement, OutsideElementDeleter> parsed, juce::String message)
        : element (std::move (parsed)), error (std::move (message)) {}

    ParsedXml (const ParsedXml&) = delete;
    ParsedXml& operator= (const ParsedXml&) = delete;

    const std::unique_ptr<juce::XmlElement, OutsideElementDeleter> element;
    const juce::String error;
};

// Parses a document held in memory. The parser is given no file to resolve external DTDs or
// entities against, so no document can make it open another file. Refused before parsing, with
// a message and no element: text that is not valid UTF-8, documents that declare entities,
// documents on which the reader would recurse deeper than any state of ours could nest, and
// text that ends inside a character reference (the reader would step past its end), character
// references to values that are not Unicode characters, and the shapes on which the reader would
// take time or memory out of proportion to the text: more than 4096 elements, attributes and
// texts (character blocks and CDATA sections) in all, element and attribute names longer than
// 256 KiB in all, more than 65536 references in text, more than 4096 references to unknown
// entities, a document type with declarations or longer than 4096 bytes, an end tag without its
// '>', attribute values with more references than their length allows (see
// maximumReferenceCost). The checks are one pass over the text each, so the whole costs time in
// proportion to the text. Whatever the outcome, the read leaves no name of the document in
// JUCE's pool once its element is gone. The parse waits for the read's turn, and the element
// holds it until it is gone; the checks before it need no turn.
ParsedXml parseXmlText (const juce::String& text);

// Far above any preset or settings file (a few kilobytes each).
constexpr size_t maximumTextFileBytes = 1 << 20;

// What the references in a document's attribute values may cost the reader, counted for each
// value as its references times its length in bytes: a value of 8 KiB made of nothing but "&amp;"
// costs 13 MiB, the longest name of a state of ours a few KiB.
constexpr juce::int64 maximumReferenceCost = (juce::int64) 64 << 20;

// The one way a document is read from a file: the file's bytes are checked as text (see
// readTextFile) and then parsed as above. A file that cannot be read gives no element.
ParsedXml parseXmlFile (const juce::File& file, size_t maxBytes = maximumTextFileBytes);

// The text of a file whose bytes come from outside: a UTF-8 byte-order mark is skipped, UTF-16
// with a byte-order mark is decoded strictly, anything else must be strict UTF-8. The text ends
// at the first zero character. Only a regular file (after following links) of at most maxBytes
// is read, without blocking on a FIFO or reading a device. Nothing, and a message in error,
// when the file cannot be read, is of another kind or larger, or does not hold valid text.
std::optional<juce::String> readTextFile (const juce::File& file, juce::String& error,
                                          size_t maxBytes = maximumTextFileBytes);

//==============================================================================
// Strict UTF-8 checks of outside bytes live with the platform's readers (Utf8Text.h).
using platform::isValidUTF8;
using platform::textFromUTF8Bytes;

//==============================================================================
// Calls visit (name, value) for each attribute of the element, in order, in time that grows with
// the element's size. JUCE hands out attributes only by index, and each index walks the list
// from its start again.
void forEachAttribute (const juce::XmlElement& element,
                       const std::function<void (const juce::String& name, const juce::String& value)>& visit);

//==============================================================================
// Numbers in outside text, read as JUCE reads them but without its overflows.
// The leading integer as the C library's atoi reads it for JUCE (blanks, an optional sign,
// digits); values beyond int are held at its limits, where atoi's result is undefined.
int readInt (const juce::String& text);
// The same from a place inside a longer text (a token of a list): reading stops at the first
// character that cannot continue the number, such as the ',' that ends the token.
int readInt (juce::String::CharPointerType text);
// The leading decimal number, "nan" and "inf" included; an exponent of any length is safe.
double readDouble (const juce::String& text);
double readDouble (juce::String::CharPointerType text);
// The same narrowed to float; beyond float's range it is an infinity of the same sign.
float readFloat (const juce::String& text);
float readFloat (juce::String::CharPointerType text);

// Attributes read as above; the fallback when the element has no such attribute.
int intAttribute (const juce::XmlElement& element, juce::StringRef name, int fallback = 0);
double doubleAttribute (const juce::XmlElement& element, juce::StringRef name, double fallback = 0.0);
} // namespace morvane
