#include "XmlReaderWalk.h"

#include <cstring>
#include <vector>

namespace morvane
{
namespace
{
// Walks a document the way juce::XmlDocument reads it, step for step, without building
// anything. The reader recurses once per nested element and has three faults on damaged text:
// it can recurse without bound; a hexadecimal character reference cut by the end of its text
// makes it step over the terminating zero and read on beyond the string; and a processing
// instruction followed by text inside an element makes it go round for ever. It also stores
// what a character reference names without asking whether that is a character. The walk tells
// all four before the reader runs, in one pass over the text.
//
// Some shapes cost the reader more than their length: every element and attribute name goes into
// JUCE's one sorted pool of names, where each new name moves the names after it; a document type
// with declarations is searched once for every unknown entity; and an end tag without its '>' is
// searched to the end of the text once for every element still open; and each reference in an
// attribute's value may copy the value so far again. The walk counts the names and what the
// references can cost, and refuses the other two. Lenient input (unknown entities, stray marks) is followed as the
// reader takes it, so no document that the reader accepts is refused for its shape.
// Entity declarations are refused beforehand, so no entity expands to more than its own name.
class Walker
{
public:
    Walker (const juce::String& text, const ReaderLimits& limits)
        : input (text.getCharPointer()), namesLeft (limits.names), referenceCostLimit (limits.referenceCost) {}

    ReaderWalk run (int depthLimit);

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
                    overrun = true;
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

        input += closingSemiColon + 1;
        return juce::String (nameStart, (size_t) closingSemiColon);
    }

    // The reader stores the value of a character reference as it is; a surrogate or a value
    // beyond Unicode would become text that is not valid UTF-8. Zero adds nothing.
    void checkCharacter (juce::uint32 code) noexcept
    {
        if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            notACharacter = true;
    }

    bool countName() noexcept
    {
        if (--namesLeft < 0)
            tooManyNames = true;

        return ! tooManyNames;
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

        while (! closed && ! outOfData && ! overrun && ! notACharacter)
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

        if (referenceCost > referenceCostLimit)
            tooManyReferences = true;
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

        input = endOfToken;

        if (! countName())
            return Start::element;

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
                input = findEndOfToken (input);
                skipNextWhiteSpace();

                if (readNextChar() != '=')
                    return Start::element;

                skipNextWhiteSpace();
                auto nextChar = *input;

                if (nextChar == '"' || nextChar == '\'')
                {
                    if (! countName())
                        return Start::element;

                    readQuotedString();

                    if (overrun || notACharacter || tooManyReferences)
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
                    endless = true;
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
                auto entity = readEntity();

                if (overrun || notACharacter)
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
                    openEndTag = true;
                    return false;
                }

                input += closeTag + 1;
                return false;
            }

            if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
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

        input = preWhitespaceInput;
        frames[index].inText = true;
        frames[index].textStart = input;
        return true;
    }

    // Reads the next element for the frame on top (or the document); false when there is none.
    bool openElement()
    {
        const auto start = readNextElement();

        if (start == Start::withChildren && ! overrun)
            frames.push_back ({});

        return start != Start::none;
    }

    Pointer input;
    bool outOfData = false;
    bool overrun = false;
    bool endless = false;
    bool notACharacter = false;
    bool tooManyNames = false;
    bool openEndTag = false;
    bool internalSubset = false;
    bool tooManyReferences = false;
    int namesLeft;
    juce::int64 referenceCost = 0;
    const juce::int64 referenceCostLimit;
    std::vector<Frame> frames;
};

ReaderWalk Walker::run (int depthLimit)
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
    }

    openElement();

    while (! frames.empty() && ! overrun && ! endless && ! notACharacter && ! tooManyNames && ! openEndTag
           && ! tooManyReferences)
    {
        deepest = juce::jmax (deepest, (int) frames.size());

        if ((int) frames.size() > depthLimit)
            return ReaderWalk::tooDeep;

        if (frames.back().entity)
        {
            if (! openElement() && ! overrun)
            {
                // The entity's elements are read; back to the text that held it.
                input = frames.back().savedInput;
                outOfData = frames.back().savedOutOfData;
                frames.pop_back();
            }
        }
        else if (! readChildStep() && ! overrun)
        {
            frames.pop_back();
        }
    }

    if (endless)
        return ReaderWalk::endless;

    if (tooManyNames)
        return ReaderWalk::tooManyNames;

    if (tooManyReferences)
        return ReaderWalk::tooManyReferences;

    if (openEndTag)
        return ReaderWalk::openEndTag;

    if (overrun)
        return ReaderWalk::overrun;

    return notACharacter ? ReaderWalk::notACharacter : ReaderWalk::fine;
}
} // namespace

ReaderWalk walkAsTheReaderWould (const juce::String& text, const ReaderLimits& limits, int* deepest)
{
    Walker walker (text, limits);
    const auto outcome = walker.run (limits.depth);

    if (deepest != nullptr)
        *deepest = walker.deepest;

    return outcome;
}
} // namespace morvane
