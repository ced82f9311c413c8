#include "XmlText.h"
#include "XmlReaderWalk.h"
#include "RegularFile.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <vector>

namespace morvane
{
// Far beyond any state of ours: it has two elements, a few dozen attributes with names of a few
// bytes, no text, no entity but the five the writer uses and no document type. Each new name costs
// JUCE's pool of names a move of the names after it and comparisons with others up to where they
// differ, and each node, reference in text, unknown entity and token of a document type some
// strings of the reader's, so their counts must stay small; and the copies that references in
// attribute values can cost stay within a few times the limit of a file.
static constexpr ReaderLimits readerLimits {
    256,                    // depth
    4096,                   // elements, attributes and texts
    256 * 1024,             // bytes of their names
    65536,                  // references in text
    4096,                   // unknown entities
    4096,                   // bytes of a document type
    maximumReferenceCost    // references in attribute values
};

//==============================================================================
// UTF-16 after its byte-order mark, decoded strictly: a surrogate must be half of a pair.
static std::optional<juce::String> textFromUTF16Bytes (const juce::uint8* bytes, size_t numBytes, bool bigEndian)
{
    if (numBytes % 2 != 0)
        return std::nullopt;

    std::vector<juce::juce_wchar> characters;
    characters.reserve (numBytes / 2 + 1);

    const auto unitAt = [&] (size_t i)
    {
        return bigEndian ? (juce::uint32) ((bytes[i] << 8) | bytes[i + 1])
                         : (juce::uint32) ((bytes[i + 1] << 8) | bytes[i]);
    };

    for (size_t i = 0; i < numBytes; i += 2)
    {
        auto unit = unitAt (i);

        if (unit == 0)
            break;

        if (unit >= 0xdc00 && unit <= 0xdfff)
            return std::nullopt;

        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            i += 2;

            if (i >= numBytes)
                return std::nullopt;

            const auto low = unitAt (i);

            if (low < 0xdc00 || low > 0xdfff)
                return std::nullopt;

            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        }

        characters.push_back ((juce::juce_wchar) unit);
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

std::optional<juce::String> readTextFile (const juce::File& file, juce::String& error, size_t maxBytes)
{
    juce::MemoryBlock data;

    // JUCE's strings count their characters in int.
    switch (platform::readRegularFile (file, juce::jmin (maxBytes, (size_t) std::numeric_limits<int>::max()), data))
    {
        case platform::FileRead::read:        break;
        case platform::FileRead::missing:     error = "file not found"; return std::nullopt;
        case platform::FileRead::notRegular:  error = "file is not a regular file"; return std::nullopt;
        case platform::FileRead::tooLarge:    error = "file too large"; return std::nullopt;
        case platform::FileRead::unreadable:  error = "file cannot be read"; return std::nullopt;
    }

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto size = data.getSize();

    if (size >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe)))
    {
        auto text = textFromUTF16Bytes (bytes + 2, size - 2, bytes[0] == 0xfe);

        if (! text)
            error = "file is not valid UTF-16 text";

        return text;
    }

    const size_t skip = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;
    auto text = textFromUTF8Bytes (bytes + skip, size - skip);

    if (! text)
        error = "file is not valid UTF-8 text";

    return text;
}

static char asciiLower (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (char) (c + ('a' - 'A')) : c;
}

// An entity declaration (in any letter case) anywhere in the text. The reader expands declared
// entities into each other without a limit, and reads them as markup.
static bool declaresEntities (const char* text, size_t numBytes)
{
    static constexpr char marker[] = "<!entity";
    constexpr size_t markerLength = sizeof (marker) - 1;

    for (size_t i = 0; i + markerLength <= numBytes; ++i)
    {
        size_t k = 0;

        while (k < markerLength && asciiLower (text[i + k]) == marker[k])
            ++k;

        if (k == markerLength)
            return true;
    }

    return false;
}

static juce::String reasonFor (ReaderWalk walk)
{
    switch (walk)
    {
        case ReaderWalk::tooDeep:           return "elements nested too deeply";
        case ReaderWalk::overrun:           return "character reference cut by the end of the text";
        case ReaderWalk::endless:           return "processing instruction the reader cannot get past";
        case ReaderWalk::notACharacter:     return "character reference to a value that is not a character";
        case ReaderWalk::tooManyNodes:      return "more than " + juce::String (readerLimits.nodes) + " elements, attributes and texts";
        case ReaderWalk::longNames:
            return "element and attribute names longer than " + juce::String (readerLimits.nameBytes) + " bytes in all";
        case ReaderWalk::tooManyTextReferences:
            return "more than " + juce::String (readerLimits.textReferences) + " references in text";
        case ReaderWalk::tooManyUnknownEntities:
            return "more than " + juce::String (readerLimits.unknownEntities) + " references to unknown entities";
        case ReaderWalk::internalSubset:    return "declarations in the document type are not accepted";
        case ReaderWalk::longDocumentType:  return "document type longer than " + juce::String (readerLimits.documentTypeBytes) + " bytes";
        case ReaderWalk::openEndTag:        return "end tag without its closing '>'";
        case ReaderWalk::tooManyReferences: return "too many references in attribute values for their length";
        case ReaderWalk::fine:              break;
    }

    return {};
}

ParsedXml parseXmlText (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    const auto numBytes = std::strlen (raw);

    if (! isValidUTF8 (raw, numBytes))
        return { nullptr, "text is not valid UTF-8" };

    if (declaresEntities (raw, numBytes))
        return { nullptr, "entity declarations are not accepted" };

    if (const auto walk = walkAsTheReaderWould (text, readerLimits); walk != ReaderWalk::fine)
        return { nullptr, reasonFor (walk) };

    std::unique_lock<std::recursive_mutex> turn (outsideReadTurn());
    juce::XmlDocument document (text);

    if (auto element = document.getDocumentElement())
        return { { element.release(), OutsideElementDeleter { std::move (turn) } }, {} };

    // What the reader built before it failed is gone already, its names with it.
    juce::StringPool::getGlobalPool().garbageCollect();
    const auto error = document.getLastParseError();

    // The reader says nothing about text that holds no element at all.
    return { nullptr, error.isNotEmpty() ? error : "no XML element found" };
}

std::recursive_mutex& outsideReadTurn() noexcept
{
    static std::recursive_mutex turn;
    return turn;
}

void OutsideElementDeleter::operator() (juce::XmlElement* element)
{
    delete element;
    juce::StringPool::getGlobalPool().garbageCollect();

    if (turn.owns_lock())
        turn.unlock();
}

ParsedXml parseXmlFile (const juce::File& file, size_t maxBytes)
{
    juce::String error;

    if (const auto text = readTextFile (file, error, maxBytes))
        return parseXmlText (*text);

    return { nullptr, error };
}

//==============================================================================
void forEachAttribute (const juce::XmlElement& element,
                       const std::function<void (const juce::String&, const juce::String&)>& visit)
{
    // The first attribute is at hand without a walk: a copy gives up its attributes from the front.
    juce::XmlElement copy (element);

    for (;;)
    {
        const auto name = copy.getAttributeName (0);

        if (name.isEmpty())
            break;

        visit (name, copy.getAttributeValue (0));
        copy.removeAttribute (juce::Identifier (name));
    }
}

//==============================================================================
int readInt (const juce::String& text)
{
    return readInt (text.getCharPointer());
}

int readInt (juce::String::CharPointerType p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto beyond = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;

    for (;;)
    {
        const auto c = p.getAndAdvance();

        if (c < '0' || c > '9')
            break;

        value = juce::jmin (beyond, value * 10 + (c - '0'));
    }

    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               negative ? -value : value);
}

// JUCE's own reading (its number text, up to 18 significant digits, handed to the C library in
// the "C" locale), with the exponent held within reach instead of overflowing an int.
double readDouble (const juce::String& source)
{
    return readDouble (source.getCharPointer());
}

double readDouble (juce::String::CharPointerType source)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr int maxSignificantDigits = 17 + 1;
    constexpr int bufferSize = maxSignificantDigits + 7 + 1;   // -.E-XXX and a terminating zero

    char buffer[bufferSize] = {};
    char* writePtr = buffer;
    bool isNegative = false;

    auto text = source.findEndOfWhitespace();
    auto c = *text;

    if (c == '-')
    {
        isNegative = true;
        *writePtr++ = '-';
    }

    if (c == '-' || c == '+')
        c = *++text;

    const auto followedBy = [&text] (char second, char third)
    {
        return (text[1] == second || text[1] == second - 32) && (text[2] == third || text[2] == third - 32);
    };

    if (c == 'n' || c == 'N')
        return followedBy ('a', 'n') ? std::numeric_limits<double>::quiet_NaN() : 0.0;

    if (c == 'i' || c == 'I')
        return followedBy ('n', 'f') ? (isNegative ? -inf : inf) : 0.0;

    int numSigFigs = 0;
    juce::int64 extraExponent = 0;
    bool decimalPointFound = false, leadingZeros = false;

    for (;;)
    {
        if (text.isDigit())
        {
            const auto digit = (int) text.getAndAdvance() - '0';

            if (decimalPointFound)
            {
                if (numSigFigs >= maxSignificantDigits)
                    continue;
            }
            else
            {
                if (numSigFigs >= maxSignificantDigits)
                {
                    ++extraExponent;
                    continue;
                }

                if (numSigFigs == 0 && digit == 0)
                {
                    leadingZeros = true;
                    continue;
                }
            }

            *writePtr++ = (char) ('0' + digit);
            ++numSigFigs;
        }
        else if (! decimalPointFound && *text == '.')
        {
            ++text;
            *writePtr++ = '.';
            decimalPointFound = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && numSigFigs == 0)
        return 0.0;

    // Far beyond any double either way; also keeps the three exponent digits below 1000.
    constexpr juce::int64 exponentReach = 100000;
    juce::int64 exponent = 0;
    bool hasExponent = extraExponent > 0;

    if (*text == 'e' || *text == 'E')
    {
        hasExponent = true;
        bool positive = true;

        switch (*++text)
        {
            case '-': positive = false; ++text; break;
            case '+': ++text; break;
            default: break;
        }

        while (text.isDigit())
            exponent = juce::jmin (exponentReach, exponent * 10 + ((int) text.getAndAdvance() - '0'));

        if (! positive)
            exponent = -exponent;
    }

    if (hasExponent)
    {
        exponent += extraExponent;

        if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
            return isNegative ? -0.0 : 0.0;

        if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
            return isNegative ? -inf : inf;

        *writePtr++ = 'e';

        if (exponent < 0)
        {
            *writePtr++ = '-';
            exponent = -exponent;
        }

        *writePtr++ = (char) ('0' + exponent / 100);
        *writePtr++ = (char) ('0' + (exponent / 10) % 10);
        *writePtr++ = (char) ('0' + exponent % 10);
    }

    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (buffer, nullptr, cLocale);
}

float readFloat (const juce::String& text)
{
    return readFloat (text.getCharPointer());
}

float readFloat (juce::String::CharPointerType text)
{
    const auto value = readDouble (text);

    if (std::abs (value) > (double) std::numeric_limits<float>::max() && std::isfinite (value))
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

    return (float) value;
}

int intAttribute (const juce::XmlElement& element, juce::StringRef name, int fallback)
{
    return element.hasAttribute (name) ? readInt (element.getStringAttribute (name)) : fallback;
}

double doubleAttribute (const juce::XmlElement& element, juce::StringRef name, double fallback)
{
    return element.hasAttribute (name) ? readDouble (element.getStringAttribute (name)) : fallback;
}
} // namespace morvane
