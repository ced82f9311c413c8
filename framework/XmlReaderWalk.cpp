#include "XmlReaderWalk.h"

#include <cstring>
#include <vector>

namespace morvane
{
namespace
{
// Walks a document the way juce::XmlDocument reads it, step for step, without building
// anything, in one pass over the text that stops at the first thing it refuses.
//
// The reader has four faults on damaged text, which the walk finds before it runs:
// - it recurses once per nested element, without bound;
// - a hexadecimal character reference cut by the end of its text makes it step over the
//   terminating zero and read on beyond the string;
// - a processing instruction followed by text inside an element makes it go round for ever;
// - it stores what a character reference names without asking whether that is a character.
//
// And some shapes cost the reader more than their length, which the walk counts or refuses:
// - each element and attribute name goes into JUCE's one sorted pool of names, where it is
//   compared with others up to where they differ, and each element, attribute, text and CDATA
//   section becomes an object of its own;
// - each reference in text, and more so each unknown entity, makes several strings;
// - a document type with declarations is searched once for every unknown entity, and a long one
//   is split into a string for each of its tokens;
// - an end tag without its '>' is searched to the end of the text once for every open element;
// - each reference in an attribute's value may copy the value so far again.
//
// Lenient input (unknown entities, stray marks) is otherwise followed as the reader takes it.
// Entity declarations are refused beforehand, so no entity expands to more than its own name.
class Walker
{
public:
    Walker (const juce::String& text, const ReaderLimits& l)
        : input (text.getCharPointer()), limits (l), nodesLeft (l.nodes), unknownEntitiesLeft (l.unknownEntities),
          textReferencesLeft (l.textReferences) {}

    ReaderWalk run();

    int deepest = 0;

private:
    using Pointer = juce::String::CharPointerType;

    // What the reader's readNextElement gives back: nothing, an element without children read,
    // or an element whose children are to be read next.
    enum class Start { none, element, withChildren };

    struct Frame
    {
        bool entity = false;        // reading elements from an entity's text, else an element's children
        bool inText = false;        // inside a character block of the children
        Pointer textStart { nullptr };
        juce::String entityText;    // the text being read while this is an entity frame
        Pointer savedInput { nullptr };
        bool savedOutOfData = false;
    };

    static bool isIdentifierChar (juce::juce_wchar c) noexcept
    {
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
            return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static Pointer findEndOfToken (Pointer p) noexcept
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    juce::juce_wchar readNextChar() noexcept
    {
        auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    // Steps over an opening mark of the given length and on past the next closing mark; out of
    // data, and false, when no closing mark follows.
    bool skipPast (int openingLength, const char* closing)
    {
        input += openingLength;
        const auto closingAt = input.indexOf (juce::CharPointer_ASCII (closing));

        if (closingAt < 0)
        {
            outOfData = true;
            return false;
        }

        input += closingAt + (int) std::strlen (closing);
        return true;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }

            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    if (! skipPast (4, "-->"))
                        break;

                    continue;
                }

                if (input[1] == '?')
                {
                    if (! skipPast (2, "?>"))
                        break;

                    continue;
                }
            }

            break;
        }
    }

    // Moves over an entity as the reader does; gives the text the reader would make of it
    // where that text matters (a name, which the reader may read as markup).
    juce::String readEntity()
    {
        ++input;

        for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (named);

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (named), length) == 0)
            {
                input += length;
                return "&";
            }
        }

        if (*input == '#')
        {
            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;
                juce::uint32 code = 0;

                while (input[0] != ';')
                {
                    const auto digit = juce::CharacterFunctions::getHexDigitValue (input[0]);

                    if (digit < 0 || ++numChars > 8)
                        break;

                    code = (code << 4) | (juce::uint32) digit;
                    ++input;
                }

                // The reader steps over this character whatever it is; the end of the text
                // must not be it.
                if (*input == 0)
                {
                    stopWith (ReaderWalk::overrun);
                    return {};
                }

                checkCharacter (code);
                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                int numChars = 0;
                juce::uint32 code = 0;

                for (;;)
                {
                    const auto firstChar = input[0];

                    if (firstChar == 0)
                        return {};

                    if (firstChar == ';' || ++numChars > 12)
                        break;

                    // Any character counts as a digit here, as the reader takes it, wrapping as
                    // its int would.
                    code = code * 10 + (juce::uint32) ((int) firstChar - '0');
                    ++input;
                }

                checkCharacter (code);
                ++input;
            }

            return "&";
        }

        auto nameStart = input;
        auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

        if (closingSemiColon < 0)
        {
            outOfData = true;
            return "&";
        }

        if (--unknownEntitiesLeft < 0)
            stopWith (ReaderWalk::tooManyUnknownEntities);

        input += closingSemiColon + 1;
        return juce::String (nameStart, (size_t) closingSemiColon);
    }

    // The reader stores the value of a character reference as it is; a surrogate or a value
    // beyond Unicode would become text that is not valid UTF-8. Zero adds nothing.
    void checkCharacter (juce::uint32 code) noexcept
    {
        if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            stopWith (ReaderWalk::notACharacter);
    }

    void stopWith (ReaderWalk reason) noexcept
    {
        if (stop == ReaderWalk::fine)
            stop = reason;
    }

    bool stopped() const noexcept   { return stop != ReaderWalk::fine; }

    // An element, attribute or text the reader is to make; false once there are too many.
    bool countNode() noexcept
    {
        if (--nodesLeft < 0)
            stopWith (ReaderWalk::tooManyNodes);

        return ! stopped();
    }

    // An element or attribute the reader is to make, and its name, which goes into the pool.
    bool countNamed (Pointer nameStart, Pointer nameEnd) noexcept
    {
        nameBytes += nameEnd.getAddress() - nameStart.getAddress();

        if (nameBytes > limits.nameBytes)
            stopWith (ReaderWalk::longNames);

        return countNode();
    }

    // The reader adds to an attribute's value once for each reference in it and once for each
    // run of text between them, and JUCE's strings grow by exactly what is added: each addition
    // may copy the whole value again. The references of a value times its length is what that
    // can cost; the walk adds it up for the document.
    void readQuotedString()
    {
        const auto* start = input.getAddress();
        juce::int64 references = 0;
        auto quote = readNextChar();
        bool closed = false;

        while (! closed && ! outOfData && ! stopped())
        {
            auto c = readNextChar();

            if (c == quote)
                break;

            --input;

            if (c == '&')
            {
                ++references;
                readEntity();
            }
            else
            {
                for (;;)
                {
                    auto character = *input;

                    if (character == quote)
                    {
                        ++input;
                        closed = true;
                        break;
                    }

                    if (character == '&')
                        break;

                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    ++input;
                }
            }
        }

        referenceCost += references * (juce::int64) (input.getAddress() - start);

        if (referenceCost > limits.referenceCost)
            stopWith (ReaderWalk::tooManyReferences);
    }

    Start readNextElement()
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return Start::none;

        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return Start::none;
        }

        if (! countNamed (input, endOfToken))
            return Start::element;

        input = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Start::element;
            }

            if (c == '>')
            {
                ++input;
                return Start::withChildren;
            }

            if (isIdentifierChar (c))
            {
                const auto nameStart = input;
                input = findEndOfToken (input);
                const auto nameEnd = input;
                skipNextWhiteSpace();

                if (readNextChar() != '=')
                    return Start::element;

                skipNextWhiteSpace();
                auto nextChar = *input;

                if (nextChar == '"' || nextChar == '\'')
                {
                    if (! countNamed (nameStart, nameEnd))
                        return Start::element;

                    readQuotedString();

                    if (stopped())
                        return Start::element;

                    continue;
                }
            }

            return Start::element;
        }
    }

    // One pass of the reader's character-block loop; true when the children loop goes on.
    bool readCharacterBlock (size_t frameIndex)
    {
        for (;;)
        {
            auto c = *input;

            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    if (! skipPast (4, "-->"))
                        return false;

                    continue;
                }

                // A block that ends before its first character leaves the reader where it
                // stood: it skips the same processing instruction again, comes back here, and
                // never finishes.
                if (input == frames[frameIndex].textStart)
                {
                    stopWith (ReaderWalk::endless);
                    return false;
                }

                frames[frameIndex].inText = false;
                return true;
            }

            if (c == 0)
            {
                outOfData = true;
                return false;
            }

            if (c == '&')
            {
                if (--textReferencesLeft < 0)
                {
                    stopWith (ReaderWalk::tooManyTextReferences);
                    return false;
                }

                auto entity = readEntity();

                if (stopped())
                    return false;

                // The reader reads an entity that looks like markup as elements, from a copy.
                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    Frame frame;
                    frame.entity = true;
                    frame.entityText = entity;
                    frame.savedInput = input;
                    frame.savedOutOfData = outOfData;
                    input = frame.entityText.getCharPointer();
                    outOfData = false;
                    frames.push_back (std::move (frame));
                    return true;
                }

                continue;
            }

            for (;; ++input)
            {
                auto nextChar = *input;

                if (nextChar == '\r')
                {
                    nextChar = '\n';

                    if (input[1] == '\n')
                        continue;
                }

                if (nextChar == '<' || nextChar == '&')
                    break;

                if (nextChar == 0)
                {
                    outOfData = true;
                    return false;
                }
            }
        }
    }

    // One step of the reader's readChildElements loop for the frame on top; false when the
    // element's children end.
    bool readChildStep()
    {
        const auto index = frames.size() - 1;

        if (frames[index].inText)
            return readCharacterBlock (index);

        auto preWhitespaceInput = input;
        skipNextWhiteSpace();

        if (outOfData)
            return false;

        if (*input == '<')
        {
            auto c1 = input[1];

            if (c1 == '/')
            {
                auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                if (closeTag < 0)
                {
                    stopWith (ReaderWalk::openEndTag);
                    return false;
                }

                input += closeTag + 1;
                return false;
            }

            if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                if (! countNode())
                    return false;

                input += 9;

                for (;;)
                {
                    auto c0 = *input;

                    if (c0 == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    if (c0 == ']' && input[1] == ']' && input[2] == '>')
                    {
                        input += 3;
                        break;
                    }

                    ++input;
                }

                return true;
            }

            return openElement();
        }

        // A character block, counted as the text the reader makes of it (one made of nothing but
        // references to white space makes none, and counts all the same).
        if (! countNode())
            return false;

        input = preWhitespaceInput;
        frames[index].inText = true;
        frames[index].textStart = input;
        return true;
    }

    // Reads the next element for the frame on top (or the document); false when there is none.
    bool openElement()
    {
        const auto start = readNextElement();

        if (start == Start::withChildren && ! stopped())
            frames.push_back ({});

        return start != Start::none;
    }

    Pointer input;
    const ReaderLimits limits;
    bool outOfData = false;
    ReaderWalk stop = ReaderWalk::fine;   // the first thing refused
    int nodesLeft, unknownEntitiesLeft, textReferencesLeft;
    juce::int64 nameBytes = 0, referenceCost = 0;
    std::vector<Frame> frames;
};

ReaderWalk Walker::run()
{
    if (input.isEmpty())
        return ReaderWalk::fine;

    // The header: an "<?xml" declaration up to "?>", which must be there.
    skipNextWhiteSpace();

    if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
    {
        auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

        if (headerEnd.isEmpty())
            return ReaderWalk::fine;

        input = headerEnd + 2;
        skipNextWhiteSpace();
    }

    // A DOCTYPE, up to its matching '>'. The reader takes what stands between its first '[' and
    // its last ']' as declarations.
    if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
    {
        const auto* start = input.getAddress();
        input += 9;
        bool opened = false;

        for (int n = 1; n > 0;)
        {
            auto c = readNextChar();

            if (outOfData)
                return ReaderWalk::fine;

            if (c == '<')       ++n;
            else if (c == '>')  --n;
            else if (c == '[')  opened = true;
            else if (c == ']' && opened)
                return ReaderWalk::internalSubset;
        }

        // From its '<' to its '>'.
        if (input.getAddress() - start > limits.documentTypeBytes)
            return ReaderWalk::longDocumentType;
    }

    openElement();

    while (! frames.empty() && ! stopped())
    {
        deepest = juce::jmax (deepest, (int) frames.size());

        if ((int) frames.size() > limits.depth)
            return ReaderWalk::tooDeep;

        if (frames.back().entity)
        {
            if (! openElement() && ! stopped())
            {
                // The entity's elements are read; back to the text that held it.
                input = frames.back().savedInput;
                outOfData = frames.back().savedOutOfData;
                frames.pop_back();
            }
        }
        else if (! readChildStep() && ! stopped())
        {
            frames.pop_back();
        }
    }

    return stop;
}
} // namespace

ReaderWalk walkAsTheReaderWould (const juce::String& text, const ReaderLimits& limits, int* deepest)
{
    Walker walker (text, limits);
    const auto outcome = walker.run();

    if (deepest != nullptr)
        *deepest = walker.deepest;

    return outcome;
}
} // namespace morvane
