#include "StateSections.h"
#include "XmlText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace morvane::StateSectionHelpers
{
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

// What a restore leaves of a list is saved with what it keeps: the entries that still fit stay,
// the rest go. True when some went.
template <typename Element, typename Format>
static bool keepThatFits (juce::Array<Element>& list, Format format, morvane::SaveBudget& budget)
{
    const auto kept = (int) budget.spendLeading ((size_t) list.size(), [&] (size_t i)
    {
        return (size_t) format (list.getReference ((int) i)).getNumBytesAsUTF8() + 1;
    });

    const auto cut = kept < list.size();
    list.removeRange (kept, list.size() - kept);
    return cut;
}

template <typename Element, typename Format>
static juce::String join (const juce::Array<Element>& list, Format format)
{
    juce::StringArray tokens;

    for (auto& v : list)
        tokens.add (format (v));

    return tokens.joinIntoString (",");
}

// The room of an attribute of a child of the state: the layout and name, and the value's most.
static size_t childAttributeRoom (const juce::String& tag, const char* attribute, size_t value)
{
    return morvane::SaveBudget::attributeRoom (tag, false, attribute) + value;
}

// The bytes of the base-64 text writeTo makes of a sample of so many frames (of 32 bits a
// channel). JUCE's WAV header has the same size for every length, so it is measured once on an
// empty file.
static size_t writtenAudioLength (size_t frames, size_t channels)
{
    static const size_t headerBytes = []
    {
        juce::MemoryBlock empty;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (empty, false), 44100.0, 2, 32, {}, 0));
        }
        return empty.getSize();
    }();

    return morvane::SaveBudget::base64Length (headerBytes + frames * channels * sizeof (juce::int32));
}
} // namespace morvane::StateSectionHelpers

using namespace morvane::StateSectionHelpers;
using morvane::SaveBudget;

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
    {
        keepHeldAudioThatFits (budget);
        return;
    }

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

    // The longest start of the audio whose file (of the two channels it is read into) fits is
    // kept; none at all when not even the file's header fits.
    const auto wanted = juce::jlimit ((juce::int64) 0, present, (juce::int64) morvane::intAttribute (*child, "Length"));
    const auto kept = reader != nullptr ? budget.spendLargest ((size_t) wanted, [] (size_t n) { return writtenAudioLength (n, 2); })
                                        : std::optional<size_t>();

    length = (int) kept.value_or (0);
    loopStart = morvane::intAttribute (*child, "LoopStart");
    loopEnd = morvane::intAttribute (*child, "LoopEnd", length - 1);

    if (! kept)
        return;

    sampleRate = reader->sampleRate;
    buffer = std::make_unique<juce::AudioBuffer<float>> (2, length);
    buffer->clear();
    reader->read (buffer.get(), 0, length, 0, true, true);
}

void SampleSlot::keepHeldAudioThatFits (morvane::SaveBudget& budget)
{
    if (buffer == nullptr)
        return;

    // The audio stays, and is saved with what this restore keeps: its longest start that fits.
    fileName = budget.keep (fileName);
    const auto channels = (size_t) buffer->getNumChannels();
    const auto kept = budget.spendLargest ((size_t) buffer->getNumSamples(), [channels] (size_t n) { return writtenAudioLength (n, channels); });

    if (! kept)
    {
        buffer.reset();
        length = 0;
    }
    else if ((int) *kept < buffer->getNumSamples())
    {
        buffer->setSize ((int) channels, (int) *kept, true);
        length = juce::jmin (length, (int) *kept);
    }
}

size_t SampleSlot::fixedRoom() const
{
    // The file name and the audio are charged as they are restored.
    return SaveBudget::childRoom (name) + childAttributeRoom (name, "FileName", 0) + childAttributeRoom (name, "AudioBuffer", 0)
         + childAttributeRoom (name, "LoopStart", SaveBudget::longestIntText)
         + childAttributeRoom (name, "LoopEnd", SaveBudget::longestIntText)
         + childAttributeRoom (name, "Length", SaveBudget::longestIntText);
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
        juce::MemoryBlock raw;

        if (child == nullptr || ! decodeBase64 (child->getStringAttribute ("wavetable"), raw))
        {
            keepHeldTableThatFits (budget);
            return;
        }

        tableName = budget.keep (child->getStringAttribute ("name"));
        const auto present = (int) juce::jmin (raw.getSize() / sizeof (float), (size_t) std::numeric_limits<int>::max());

        // Written back in base 64, beyond the text of an empty table (which has its room set aside).
        const auto wanted = (size_t) juce::jlimit (0, present, morvane::intAttribute (*child, "size"));
        const auto count = (int) budget.spendLargest (wanted, writtenTableLength).value_or (0);

        juce::HeapBlock<float> values ((size_t) juce::jmax (1, count), true);
        raw.copyTo (values.get(), 0, (size_t) count * sizeof (float));
        setTable (values.get(), count);
        morvane::callListenersLastToFirst (listeners, [this] (Listener& l) { l.tableChanged (*this); });
        return;
    }

    // Without a data folder there is nothing to load from ("LFOs" of no folder would be "/LFOs"),
    // and paths from a host or a file never leave their folder. The product keeps the path it
    // loads from and writes it back as it stands here, so the file is loaded only while that fits.
    const auto path = state.getStringAttribute (name);
    const auto folder = dataFolder.getChildFile (isExpansion || useExpansionsFolder ? "Expansions" : "LFOs");
    const auto file = dataFolder != juce::File() ? resolveInside (folder, path) : juce::File();

    if (file != juce::File() && SaveBudget::writtenLength (path) <= budget.remaining())
        loadFile (file, isExpansion);

    // The path the table holds now, of this load or an earlier one, is saved with what this
    // restore keeps: it stays while it fits.
    if (! budget.spend (SaveBudget::writtenLength (filePath)))
        filePath = {};
}

size_t TableSlot::writtenTableLength (size_t count) noexcept
{
    // In base 64, beyond the text of an empty table (which has its room set aside).
    return SaveBudget::base64Length (count * sizeof (float)) - SaveBudget::base64Length (0);
}

void TableSlot::keepHeldTableThatFits (morvane::SaveBudget& budget)
{
    // The table stays, and is saved with what this restore keeps: its values that still fit.
    tableName = budget.keep (tableName);
    const auto count = (int) budget.spendLargest ((size_t) table.size(), writtenTableLength).value_or (0);

    if (count == table.size())
        return;

    const juce::Array<float> kept (table.getRawDataPointer(), count);
    setTable (kept.getRawDataPointer(), count);
    morvane::callListenersLastToFirst (listeners, [this] (Listener& l) { l.tableChanged (*this); });
}

size_t TableSlot::fixedRoom (const juce::String& stateTag) const
{
    if (! embedded)
        return SaveBudget::attributeRoom (stateTag, true, name);

    return SaveBudget::childRoom (name) + childAttributeRoom (name, "size", SaveBudget::longestIntText)
         + childAttributeRoom (name, "name", 0) + childAttributeRoom (name, "wavetable", SaveBudget::base64Length (0));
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

namespace
{
const auto floatText = [] (float v) { return juce::String (v); };
const auto intText = [] (int v) { return juce::String (v); };
} // namespace

void EnvelopeStages::restoreFrom (const juce::XmlElement& state, SaveBudget& budget)
{
    const auto* child = findChild (state, name);

    if (child == nullptr)
    {
        if (keepHeldListsThatFit (budget))
            tellListenersAndRender();

        return;
    }

    loopStart = intAttribute (*child, "LoopStart");
    loopEnd = intAttribute (*child, "LoopEnd");
    polarity = intAttribute (*child, "Polarity");
    mode = intAttribute (*child, "Mode");
    grid = intAttribute (*child, "Grid");
    trigger = intAttribute (*child, "Trigger");
    source = intAttribute (*child, "Source");
    sustainOn = child->getBoolAttribute ("SustainOn", false);
    presetName = budget.keep (child->getStringAttribute ("PresetName", presetName));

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

    tellListenersAndRender();
}

bool EnvelopeStages::keepHeldListsThatFit (SaveBudget& budget)
{
    // The envelope stays, and is saved with what this restore keeps: what still fits of it.
    const auto keptName = budget.keep (presetName);
    auto cut = keptName != presetName;
    presetName = keptName;

    for (auto* list : { &times, &amps, &curves })
        cut = keepThatFits (*list, floatText, budget) || cut;

    return keepThatFits (curveTypes, intText, budget) || cut;
}

void EnvelopeStages::tellListenersAndRender()
{
    morvane::callListenersLastToFirst (listeners, [this] (Listener& l) { l.envelopeChanged (*this); });

    if (renderLookupTable)
        renderTable();
}

size_t EnvelopeStages::fixedRoom() const
{
    // The preset name and the lists are charged as they are restored.
    auto room = SaveBudget::childRoom (name) + childAttributeRoom (name, "SustainOn", 1) + childAttributeRoom (name, "PresetName", 0);

    for (auto* list : { "times", "amps", "curves", "curveTypes" })
        room += childAttributeRoom (name, list, 0);

    for (auto* number : { "LoopStart", "LoopEnd", "Polarity", "Mode", "Grid", "Trigger", "Source" })
        room += childAttributeRoom (name, number, SaveBudget::longestIntText);

    return room;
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

size_t EffectRackOrder::fixedRoom (const juce::String& stateTag) const
{
    return SaveBudget::attributeRoom (stateTag, true, name) + (size_t) slots * (SaveBudget::longestIntText + 1);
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

size_t FloatArrayParameter::fixedRoom (const juce::String& stateTag) const
{
    const auto longestValue = fullPrecision ? SaveBudget::longestFloatText : SaveBudget::longestIntText;
    return SaveBudget::attributeRoom (stateTag, true, name) + (size_t) count * (longestValue + 1);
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

size_t ModulationMatrixState::fixedRoom() const
{
    const juce::String tag ("Matrix");
    auto room = SaveBudget::childRoom (tag);

    // The names are charged as they are restored.
    for (int i = 0; i < juce::jmin (numRows, rows.size()); ++i)
    {
        const auto prefix = "Row" + juce::String (i);
        const auto attribute = [&] (const char* suffix, size_t value)
        {
            return SaveBudget::attributeRoom (tag, false, prefix + suffix) + value;
        };

        room += attribute ("source", SaveBudget::longestIntText) + attribute ("sourceName", 0)
              + attribute ("dest", SaveBudget::longestIntText) + attribute ("destName", 0) + attribute ("enabled", 1)
              + attribute ("modAmt", SaveBudget::longestDoubleText) + attribute ("index", SaveBudget::longestIntText);
    }

    return room;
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
    {
        // The arrays stay, and are saved with what this restore keeps: those that still fit.
        const auto kept = (int) budget.spendLeading ((size_t) arrays.size(), [this] (size_t i)
        {
            return writtenArrayLength (*arrays.getUnchecked ((int) i));
        });

        arrays.removeRange (kept, arrays.size() - kept);
        return;
    }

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

        if (! budget.spend (writtenArrayLength (*array)))
            break;

        arrays.add (array.release());
    }
}

size_t FloatArrayGroup::writtenArrayLength (const morvane::FloatArrayParameter& array) const
{
    return SaveBudget::attributeRoom (name, false, array.name) + (size_t) array.getAsString().getNumBytesAsUTF8();
}

size_t FloatArrayGroup::fixedRoom() const
{
    // The arrays are charged as they are restored.
    return morvane::SaveBudget::childRoom (name) + childAttributeRoom (name, "size", morvane::SaveBudget::longestIntText);
}
