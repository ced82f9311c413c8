#include "XmlText.h"

#include <cstring>

namespace morvane
{
static constexpr int maximumNestingDepth = 256;

// Follows the element structure the way the reader will (tags, quoted attribute values,
// comments, CDATA, declarations) and tells whether elements nest deeper than limit.
static bool nestsDeeperThan (const juce::String& text, int limit)
{
    const auto bytes = text.toStdString();
    const auto n = bytes.size();
    size_t i = 0;
    int depth = 0;

    const auto skipPast = [&] (const char* terminator)
    {
        const auto found = bytes.find (terminator, i);
        i = found == std::string::npos ? n : found + std::strlen (terminator);
    };

    while (i < n)
    {
        if (bytes[i] != '<')
        {
            ++i;
            continue;
        }

        if (bytes.compare (i, 4, "<!--") == 0)               { i += 4; skipPast ("-->"); }
        else if (bytes.compare (i, 9, "<![CDATA[") == 0)     { i += 9; skipPast ("]]>"); }
        else if (bytes.compare (i, 2, "<?") == 0)            { i += 2; skipPast ("?>"); }
        else if (bytes.compare (i, 2, "<!") == 0)
        {
            // A declaration such as a DOCTYPE, which may hold bracketed markup of its own.
            int open = 1;

            for (i += 2; i < n && open > 0; ++i)
            {
                if (bytes[i] == '<')      ++open;
                else if (bytes[i] == '>') --open;
            }
        }
        else if (bytes.compare (i, 2, "</") == 0)
        {
            --depth;
            i += 2;
            skipPast (">");
        }
        else
        {
            if (++depth > limit)
                return true;

            char quote = 0;
            char last = 0;

            for (++i; i < n; ++i)
            {
                const auto c = bytes[i];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    if (last == '/')
                        --depth;

                    ++i;
                    break;
                }

                last = c;
            }
        }
    }

    return false;
}

ParsedXml parseXmlText (const juce::String& text)
{
    ParsedXml result;

    if (nestsDeeperThan (text, maximumNestingDepth))
    {
        result.error = "elements nested too deeply";
        return result;
    }

    juce::XmlDocument document (text);
    result.element = document.getDocumentElement();

    if (result.element == nullptr)
    {
        result.error = document.getLastParseError();

        // The reader says nothing about text that holds no element at all.
        if (result.error.isEmpty())
            result.error = "no XML element found";
    }

    return result;
}

ParsedXml parseXmlFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return { nullptr, "file not found" };

    return parseXmlText (file.loadFileAsString());
}

bool replaceFileSafely (const juce::File& target, const void* data, size_t size)
{
    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        out.write (data, size);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A full disk or a size limit can cut a write short without an error from the stream.
    if (temporary.getFile().getSize() != (juce::int64) size)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

bool writeXmlFile (const juce::XmlElement& element, const juce::File& target)
{
    juce::MemoryOutputStream text;
    element.writeTo (text, {});
    return replaceFileSafely (target, text.getData(), text.getDataSize());
}

bool writeTextFile (const juce::File& target, const juce::String& text, const char* newLine)
{
    juce::MemoryOutputStream out;
    out.setNewLineString (newLine);
    out.writeText (text, false, false, newLine);
    return replaceFileSafely (target, out.getData(), out.getDataSize());
}

juce::String textFromUTF8Bytes (const void* data, size_t len)
{
    // A copy with a zero tail: a multi-byte sequence cut by the end then stops at the padding
    // instead of reading beyond the caller's bytes.
    juce::MemoryBlock padded (len + 4, true);

    if (len > 0)
        padded.copyFrom (data, 0, len);

    return juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (padded.getData())));
}
} // namespace morvane
