#include "StateSections.h"
#include "XmlText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace morvane::StateSectionHelpers
{
template <typename Visit>
void forEachToken (const juce::String& text, Visit&& visit)
{
    // An empty text holds no tokens; otherwise every comma starts another, empty ones included.
    auto p = text.getCharPointer();

    if (p.isEmpty())
        return;

    for (;;)
    {
        if (! visit (p))
            return;

        while (! p.isEmpty() && *p != ',')
            ++p;

        if (p.isEmpty())
            return;

        ++p;
    }
}

const juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;

    return nullptr;
}

bool decodeBase64 (const juce::String& text, juce::MemoryBlock& result)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return false;

    // The byte count in front decides the allocation: it must be a plain number that the
    // encoded characters behind it can actually fill (6 bits each).
    const auto countText = text.substring (0, dot).trim();

    if (countText.isEmpty() || ! countText.containsOnly ("0123456789") || countText.length() > 12)
        return false;

    const auto declared = countText.getLargeIntValue();
    const auto encodedCharacters = (juce::int64) (text.length() - dot - 1);
    const auto available = (encodedCharacters * 6) / 8;

    // JUCE's decoder counts the bits it has read in an int.
    if (declared > available || encodedCharacters > std::numeric_limits<int>::max() / 6)
        return false;

    return result.fromBase64Encoding (text);
}

// The tokens of a list "a,b,c" read one by one, while each still fits the budget as the list
// writes it back (format gives that text).
template <typename Element, typename Reader, typename Format>
static void splitInto (juce::Array<Element>& list, const juce::String& text, Reader read, Format format,
                       morvane::SaveBudget& budget)
{
    list.clearQuick();

    forEachToken (text, [&] (juce::String::CharPointerType token)
    {
        const auto value = read (token);

        if (! budget.spend ((size_t) format (value).getNumBytesAsUTF8() + 1))
            return false;

        list.add (value);
        return true;
    });
}

template <typename Element, typename Format>
static juce::String join (const juce::Array<Element>& list, Format format)
{
    juce::StringArray tokens;

    for (auto& v : list)
        tokens.add (format (v));

    return tokens.joinIntoString (",");
}

} // namespace morvane::StateSectionHelpers

using namespace morvane::StateSectionHelpers;

//==============================================================================
void SampleSlot::writeTo (juce::XmlElement& state) const
{
    if (buffer == nullptr)
        return;

    juce::MemoryBlock wavData;

    {
        auto* stream = new juce::MemoryOutputStream (wavData, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, sampleRate, (unsigned int) buffer->getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
        {
            delete stream;
        }
        else
        {
            // JUCE writes 32-bit WAV data as floats, which would keep overs; the saved sample
            // is clipped to full scale as a PCM file would hold it.
            juce::AudioBuffer<float> clipped (*buffer);

            for (int ch = 0; ch < clipped.getNumChannels(); ++ch)
                juce::FloatVectorOperations::clip (clipped.getWritePointer (ch), clipped.getReadPointer (ch),
                                                   -1.0f, 1.0f, clipped.getNumSamples());

            writer->writeFromAudioSampleBuffer (clipped, 0, clipped.getNumSamples());
        }
    }

    auto* child = state.createNewChildElement (name);
    child->setAttribute ("FileName", fileName);
    child->setAttribute ("LoopStart", loopStart);
    child->setAttribute ("LoopEnd", loopEnd);
    child->setAttribute ("Length", length);
    child->setAttribute ("AudioBuffer", wavData.toBase64Encoding());
}

void SampleSlot::restoreFrom (const juce::XmlElement& state, morvane::SaveBudget& budget)
{
    const auto* child = findChild (state, name);

    if (child == nullptr)
    {
        buffer.reset();
        return;
    }

    auto wavData = std::make_unique<juce::MemoryBlock>();

    if (! decodeBase64 (child->getStringAttribute ("AudioBuffer"), *wavData))
        return;

    buffer.reset();

    const auto dataSize = wavData->getSize();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (std::move (*wavData)), true));

    // JUCE's WAV reader cannot step through frames wider than its scratch block (it would never
    // finish); no sample of ours has more than a few channels, so wider data counts as unreadable.
    if (reader != nullptr && (reader->numChannels == 0 || reader->numChannels > 64))
        reader.reset();

    // The stated length may not exceed the samples the data holds: the buffer is sized from it.
    juce::int64 present = 0;

    if (reader != nullptr && reader->bitsPerSample > 0)
        present = juce::jmin (reader->lengthInSamples,
                              (juce::int64) (dataSize * 8 / (reader->bitsPerSample * reader->numChannels)));

    fileName = budget.keep (child->getStringAttribute ("FileName"));

    // Written back as 32-bit stereo in base 64: about 8 * 4 / 3 bytes a sample, after the header.
    constexpr juce::int64 headerRoom = 256;
    const auto room = (juce::int64) budget.remaining() - headerRoom;
    const auto fitting = room > 0 ? room * 3 / 4 / 8 : 0;

    length = (int) juce::jlimit ((juce::int64) 0, juce::jmin (present, fitting),
                                 (juce::int64) morvane::intAttribute (*child, "Length"));
    loopStart = morvane::intAttribute (*child, "LoopStart");
    loopEnd = morvane::intAttribute (*child, "LoopEnd", length - 1);

    if (reader == nullptr)
        return;

    budget.spend ((size_t) (headerRoom + (juce::int64) length * 8 * 4 / 3 + 4));
    sampleRate = reader->sampleRate;
    buffer = std::make_unique<juce::AudioBuffer<float>> (2, length);
    buffer->clear();
    reader->read (buffer.get(), 0, length, 0, true, true);
}

//==============================================================================
juce::File TableSlot::resolveInside (const juce::File& base, juce::String relativePath)
{
    relativePath = relativePath.replace ("\\", "/");

    if (juce::File::isAbsolutePath (relativePath) || relativePath.contains ("..")
        || (relativePath.length() > 1 && relativePath[1] == ':'))
        return {};

    const auto file = base.getChildFile (relativePath);
    return file == base || file.isAChildOf (base) ? file : juce::File();
}

void TableSlot::writeTo (juce::XmlElement& state) const
{
    if (! embedded)
    {
        state.setAttribute (name, filePath);
        return;
    }

    auto* child = state.createNewChildElement (name);
    juce::MemoryBlock raw (table.getRawDataPointer(), (size_t) table.size() * sizeof (float));
    child->setAttribute ("size", table.size());
    child->setAttribute ("name", tableName);
    child->setAttribute ("wavetable", raw.toBase64Encoding());
}

void TableSlot::restoreFrom (const juce::XmlElement& state, const juce::File& dataFolder, bool useExpansionsFolder,
                             morvane::SaveBudget& budget)
{
    if (embedded)
    {
        const auto* child = findChild (state, name);

        if (child == nullptr)
            return;

        juce::MemoryBlock raw;

        if (! decodeBase64 (child->getStringAttribute ("wavetable"), raw))
            return;

        tableName = budget.keep (child->getStringAttribute ("name"));
        const auto present = (int) (raw.getSize() / sizeof (float));

        // Written back in base 64: 16 / 3 bytes a value, after the count.
        const auto room = budget.remaining() > 16 ? budget.remaining() - 16 : 0;
        const auto fitting = (int) juce::jmin ((size_t) present, room * 3 / 16);
        const auto count = juce::jlimit (0, fitting, morvane::intAttribute (*child, "size"));
        budget.spend ((size_t) count * 16 / 3 + 16);
        juce::HeapBlock<float> values ((size_t) juce::jmax (1, count), true);
        raw.copyTo (values.get(), 0, (size_t) count * sizeof (float));
        setTable (values.get(), count);
        morvane::callListenersLastToFirst (listeners, [this] (Listener& l) { l.tableChanged (*this); });
        return;
    }

    // Without a data folder there is nothing to load from ("LFOs" of no folder would be "/LFOs").
    if (dataFolder == juce::File())
        return;

    const auto path = state.getStringAttribute (name);
    const auto folder = dataFolder.getChildFile (isExpansion || useExpansionsFolder ? "Expansions" : "LFOs");
    const auto file = resolveInside (folder, path);

    // Paths from a host or a file never leave their folder.
    if (file == juce::File())
        return;

    loadFile (file, isExpansion);
}

namespace morvane
{
//==============================================================================
void EnvelopeStages::writeTo (juce::XmlElement& state) const
{
    const auto floatText = [] (float v) { return juce::String (v); };

    auto* child = state.createNewChildElement (name);
    child->setAttribute ("LoopStart", loopStart);
    child->setAttribute ("LoopEnd", loopEnd);
    child->setAttribute ("SustainOn", sustainOn ? 1 : 0);
    child->setAttribute ("Polarity", polarity);
    child->setAttribute ("Mode", mode);
    child->setAttribute ("Grid", grid);
    child->setAttribute ("Trigger", trigger);
    child->setAttribute ("PresetName", presetName);
    child->setAttribute ("times", join (times, floatText));
    child->setAttribute ("amps", join (amps, floatText));
    child->setAttribute ("curves", join (curves, floatText));
    child->setAttribute ("curveTypes", join (curveTypes, [] (int v) { return juce::String (v); }));
    child->setAttribute ("Source", source);
}

void EnvelopeStages::restoreFrom (const juce::XmlElement& state, SaveBudget& budget)
{
    const auto* child = findChild (state, name);

    if (child == nullptr)
        return;

    loopStart = intAttribute (*child, "LoopStart");
    loopEnd = intAttribute (*child, "LoopEnd");
    polarity = intAttribute (*child, "Polarity");
    mode = intAttribute (*child, "Mode");
    grid = intAttribute (*child, "Grid");
    trigger = intAttribute (*child, "Trigger");
    source = intAttribute (*child, "Source");
    sustainOn = child->getBoolAttribute ("SustainOn", false);
    presetName = budget.keep (child->getStringAttribute ("PresetName", presetName));

    const auto floatText = [] (float v) { return juce::String (v); };
    const auto intText = [] (int v) { return juce::String (v); };
    const auto readFloatToken = [] (juce::String::CharPointerType t) { return readFloat (t); };
    const auto readIntToken = [] (juce::String::CharPointerType t) { return readInt (t); };
    splitInto (times, child->getStringAttribute ("times"), readFloatToken, floatText, budget);
    splitInto (amps, child->getStringAttribute ("amps"), readFloatToken, floatText, budget);
    splitInto (curves, child->getStringAttribute ("curves"), readFloatToken, floatText, budget);
    splitInto (curveTypes, child->getStringAttribute ("curveTypes"), readIntToken, intText, budget);

    switch (mode)
    {
        case 0: sustainOn = false; holdMode = false; loopMode = false; break;
        case 1: sustainOn = true;  holdMode = false; loopMode = false; break;
        case 2: sustainOn = true;  holdMode = true;  loopMode = false; break;
        case 3: sustainOn = false; holdMode = true;  loopMode = true;  break;
        default: break;
    }

    morvane::callListenersLastToFirst (listeners, [this] (Listener& l) { l.envelopeChanged (*this); });

    if (renderLookupTable)
        renderTable();
}

void EnvelopeStages::renderTable()
{
    const auto n = juce::jmax (0, tableSize);
    const auto numPoints = juce::jmin (times.size(), amps.size());

    lookupTable.clearQuick();
    lookupTable.ensureStorageAllocated (n);

    // Fewer than two points draw no curve: the table holds the one level there is (or silence).
    if (numPoints < 2)
    {
        const auto level = numPoints == 1 ? amps[0] : 0.0f;

        for (int i = 0; i < n; ++i)
            lookupTable.add (level);

        return;
    }

    const auto segmentLength = [this, n] (int s)
    {
        const auto span = s == 0 ? times[1] : times[s + 1] - times[s];
        return juce::jmax (1.0f, span * (float) n);
    };

    int segment = 0;
    int j = 0;
    auto length = segmentLength (0);

    while (lookupTable.size() < n)
    {
        const auto x = (float) j / length;
        const auto curve = segment < curves.size() ? curves[segment] : 0.5f;   // a missing curve is straight
        const auto k = juce::jlimit (0.005f, 0.999f, 1.0f - curve);
        const auto a = 1.0f - 1.0f / k;
        const auto start = amps[segment];
        const auto end = amps[segment + 1];
        auto value = start + (end - start) * x / ((x - 1.0f) * a + x);

        // Running on past the last point can meet the curve's pole; hold the end level there.
        if (! std::isfinite (value))
            value = end;

        lookupTable.add (value);

        if ((float) (j + 1) >= length && segment + 1 < numPoints - 1)
        {
            ++segment;
            j = 0;
            length = segmentLength (segment);
        }
        else
        {
            ++j;
        }
    }
}

//==============================================================================
EffectRackOrder::EffectRackOrder (const juce::String& rackName, int numSlots)
    : name (rackName), order (std::make_unique<juce::Array<int, juce::CriticalSection>>()), slots (juce::jmax (0, numSlots))
{
    for (int i = 0; i < slots; ++i)
        order->add (i);
}

void EffectRackOrder::writeTo (juce::XmlElement& state) const
{
    juce::StringArray tokens;

    for (int i = 0; i < order->size(); ++i)
        tokens.add (juce::String ((*order)[i]));

    state.setAttribute (name, tokens.joinIntoString (","));
}

void EffectRackOrder::restoreFrom (const juce::XmlElement& state, SaveBudget& budget)
{
    {
        const juce::ScopedLock sl (order->getLock());
        int i = 0;

        // The product's own positions have their room in the state's share; every other one,
        // whether it comes now or stayed from an earlier restore, takes its own from the budget.
        const auto fits = [&budget, this] (int index, int position)
        {
            return index < slots || budget.spend ((size_t) juce::String (position).getNumBytesAsUTF8() + 1);
        };

        forEachToken (state.getStringAttribute (name), [&] (juce::String::CharPointerType token)
        {
            const auto position = readInt (token);

            if (! fits (i, position))
                return false;

            if (i < order->size())
                order->set (i, position);
            else
                order->add (position);

            ++i;
            return true;
        });

        for (int j = i; j < order->size(); ++j)
        {
            if (! fits (j, j))
            {
                order->removeRange (j, order->size() - j);
                break;
            }

            order->set (j, j);
        }
    }

    morvane::callListenersLastToFirst (listeners, [this] (Listener& l) { l.rackOrderChanged (*this); });
}

//==============================================================================
FloatArrayParameter::FloatArrayParameter (const juce::String& arrayName, int numValues, bool storeFullPrecision)
    : name (arrayName), fullPrecision (storeFullPrecision), count (juce::jmax (0, numValues)),
      values ((size_t) count + 4, true)
{
}

float FloatArrayParameter::getValue (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, count) ? values[index] : 0.0f;
}

void FloatArrayParameter::setValue (int index, float value)
{
    const juce::ScopedLock sl (lock);

    if (juce::isPositiveAndBelow (index, count))
        values[index] = value;
}

juce::String FloatArrayParameter::getAsString() const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray tokens;

    for (int i = 0; i < count; ++i)
        tokens.add (fullPrecision ? juce::String (values[i]) : juce::String ((int) (values[i] * 100.0f)));

    return tokens.joinIntoString (",");
}

void FloatArrayParameter::setFromString (const juce::String& text)
{
    if (text.isEmpty())
        return;

    {
        const juce::ScopedLock sl (lock);
        int i = 0;

        forEachToken (text, [&] (juce::String::CharPointerType token)
        {
            if (i >= count)
                return false;

            values[i++] = fullPrecision ? readFloat (token) : (float) readInt (token) * 0.01f;
            return true;
        });
    }

    morvane::callListenersLastToFirst (listeners, [this] (Listener& l) { l.floatArrayChanged (*this); });
}

//==============================================================================
ModulationMatrixState::ModulationMatrixState (juce::AudioProcessor& owner, const juce::StringArray& sources,
                                              const juce::StringArray& destinations, int rowCount)
    : processor (owner),
      sourceNames (std::make_unique<juce::StringArray> (sources)),
      destNames (std::make_unique<juce::StringArray> (destinations)),
      numRows (juce::jmax (0, rowCount))
{
    for (int i = 0; i < numRows; ++i)
    {
        auto* row = rows.add (new MatrixRow());
        row->index = i;
        row->sourceName = row->destName = "---";
    }
}

juce::XmlElement* ModulationMatrixState::getStateAsXml() const
{
    auto* matrix = new juce::XmlElement ("Matrix");

    for (int i = 0; i < juce::jmin (numRows, rows.size()); ++i)
    {
        const auto& row = *rows.getUnchecked (i);
        const auto prefix = "Row" + juce::String (i);
        matrix->setAttribute (prefix + "source", row.source);
        matrix->setAttribute (prefix + "sourceName", row.sourceName);
        matrix->setAttribute (prefix + "dest", row.dest);
        matrix->setAttribute (prefix + "destName", row.destName);
        matrix->setAttribute (prefix + "enabled", row.enabled ? 1 : 0);
        matrix->setAttribute (prefix + "modAmt", (double) row.modAmt);
        matrix->setAttribute (prefix + "index", row.index);
    }

    return matrix;
}

void ModulationMatrixState::restoreFrom (const juce::XmlElement& state, SaveBudget& budget)
{
    const juce::ScopedLock sl (processor.getCallbackLock());

    tellListeners ([] (Listener& l) { l.matrixChanged(); });

    std::unique_ptr<juce::XmlElement> ownState;
    const auto* matrix = findChild (state, "Matrix");

    if (matrix == nullptr)
    {
        ownState.reset (getStateAsXml());
        matrix = ownState.get();
    }

    for (int i = 0; i < juce::jmin (numRows, rows.size()); ++i)
    {
        auto& row = *rows.getUnchecked (i);
        const auto prefix = "Row" + juce::String (i);
        row.source = intAttribute (*matrix, prefix + "source", row.source);
        row.sourceName = budget.keep (matrix->getStringAttribute (prefix + "sourceName", row.sourceName));
        row.dest = intAttribute (*matrix, prefix + "dest", row.dest);
        row.destName = budget.keep (matrix->getStringAttribute (prefix + "destName", row.destName));
        row.enabled = matrix->getBoolAttribute (prefix + "enabled", row.enabled);

        // Writing an amount that is not a number is undefined in JUCE; such an amount counts as absent.
        if (const auto amount = readFloat (matrix->getStringAttribute (prefix + "modAmt", "nan")); ! std::isnan (amount))
            row.modAmt = amount;

        row.index = i;
        row.appliedDest = row.dest;
        tellListeners ([i] (Listener& l) { l.matrixRowChanged (i); });
    }
}

void ModulationMatrixState::setRow (int rowIndex, int sourceIndex, int destIndex,
                                    const juce::String& sourceName, const juce::String& destName)
{
    if (! juce::isPositiveAndBelow (rowIndex, rows.size()))
        return;

    const juce::ScopedLock sl (processor.getCallbackLock());
    auto& row = *rows.getUnchecked (rowIndex);

    if (sourceName != "---" && destName != "---")
    {
        row.enabled = true;
        row.source = sourceIndex;
        row.dest = destIndex;
    }
    else if (destName == "---")
    {
        row.enabled = false;
        row.source = 0;
        row.dest = 0;
    }

    row.index = rowIndex;
    row.sourceName = sourceName;
    row.destName = destName;

    tellListeners ([rowIndex] (Listener& l) { l.matrixRowSourceChanged (rowIndex); });
    tellListeners ([rowIndex] (Listener& l) { l.matrixRowDestinationChanged (rowIndex); });
    tellListeners ([rowIndex] (Listener& l) { l.matrixRowChanged (rowIndex); });
    row.appliedDest = destIndex;
}

void ModulationMatrixState::setDestinationForRow (int rowIndex, const juce::String& destName)
{
    if (! juce::isPositiveAndBelow (rowIndex, rows.size()))
        return;

    const juce::ScopedLock sl (processor.getCallbackLock());
    auto& row = *rows.getUnchecked (rowIndex);
    row.dest = 0;
    row.destName = destName;
    row.index = rowIndex;
    row.enabled = false;
    tellListeners ([rowIndex] (Listener& l) { l.matrixRowDestinationChanged (rowIndex); });
    row.appliedDest = 0;
}

void ModulationMatrixState::setRowEnabled (int rowIndex, bool shouldBeEnabled)
{
    if (! juce::isPositiveAndBelow (rowIndex, rows.size()))
        return;

    const juce::ScopedLock sl (processor.getCallbackLock());
    auto& row = *rows.getUnchecked (rowIndex);
    row.enabled = shouldBeEnabled;
    row.index = rowIndex;
    tellListeners ([rowIndex] (Listener& l) { l.matrixRowChanged (rowIndex); });
}
} // namespace morvane

//==============================================================================
void FloatArrayGroup::writeTo (juce::XmlElement& state) const
{
    auto* child = state.createNewChildElement (name);
    child->setAttribute ("size", arrays.size());

    for (auto* array : arrays)
        child->setAttribute (array->name, array->getAsString());
}

void FloatArrayGroup::restoreFrom (const juce::XmlElement& state, morvane::SaveBudget& budget)
{
    const auto* child = findChild (state, name);

    if (child == nullptr)
        return;

    arrays.clear();

    // Each array of the group needs an attribute of its own; a larger count holds nothing.
    const auto present = juce::jmax (0, child->getNumAttributes() - 1);
    const auto n = juce::jlimit (0, present, morvane::intAttribute (*child, "size"));

    // Array i is read from the first attribute named name + i, i in plain decimal, all gathered
    // in one pass: looking each name up on its own would cost the square of their number.
    std::vector<juce::String> texts ((size_t) n);
    std::vector<bool> found ((size_t) n, false);

    morvane::forEachAttribute (*child, [&] (const juce::String& attribute, const juce::String& value)
    {
        if (! attribute.startsWith (name) || attribute.length() == name.length() || attribute.length() > name.length() + 9)
            return;

        const auto digits = attribute.substring (name.length());

        if (! digits.containsOnly ("0123456789") || (digits.length() > 1 && digits[0] == '0'))
            return;

        const auto index = (size_t) digits.getIntValue();

        if (index < found.size() && ! found[index])
        {
            texts[index] = value;
            found[index] = true;
        }
    });

    for (int i = 0; i < n; ++i)
    {
        auto array = std::make_unique<morvane::FloatArrayParameter> (name + juce::String (i), arraySize, true);
        array->setFromString (texts[(size_t) i]);

        if (! budget.spend ((size_t) (array->name.getNumBytesAsUTF8() + array->getAsString().getNumBytesAsUTF8()) + 32))
            break;

        arrays.add (array.release());
    }
}
