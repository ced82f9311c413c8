#pragma once

// Optional sections of the saved state for products with samples, drawn envelopes, effect racks,
// tables, float lists or a modulation matrix. Each object writes its own attribute or child into
// the "PluginState" element and restores itself from it.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "ListenerCalls.h"
#include "SaveBudget.h"

//==============================================================================
// A sample held in the state as a WAV file inside the element. The state only points to slots.
class SampleSlot
{
public:
    SampleSlot() = default;
    explicit SampleSlot (const juce::String& slotName) : name (slotName) {}
    virtual ~SampleSlot() = default;

    juce::String name;
    juce::String fileName;
    int loopStart = 0;
    int loopEnd = 0;
    int length = 0;
    std::unique_ptr<juce::AudioBuffer<float>> buffer;
    double sampleRate = 44100.0;

    bool holdsAudio() const noexcept { return buffer != nullptr; }

    // Appends this slot's child (only while it holds audio).
    void writeTo (juce::XmlElement& state) const;
    // Keeps as many samples as the budget holds once written.
    void restoreFrom (const juce::XmlElement& state, morvane::SaveBudget& budget);
    // The most the child takes besides what restoreFrom charges to the budget.
    size_t fixedRoom() const;

private:
    void keepHeldAudioThatFits (morvane::SaveBudget& budget);

    JUCE_DECLARE_NON_COPYABLE (SampleSlot)
};

//==============================================================================
// A table of values (wavetable, LFO shape) either embedded in the state or loaded from a file
// named relative to the data folder. Products derive from it and supply the loading.
class TableSlot
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void tableChanged (TableSlot&) = 0;
    };

    TableSlot() = default;
    explicit TableSlot (const juce::String& slotName) : name (slotName) {}
    virtual ~TableSlot() = default;

    virtual void loadFile (const juce::File& file, bool fromExpansion) = 0;
    virtual void setTable (const float* values, int count) = 0;

    juce::String name;
    bool embedded = false;
    bool isExpansion = false;
    juce::Array<float> table;
    int tableSize = 0;
    juce::String tableName;
    juce::String filePath;
    juce::Array<Listener*> listeners;

    void writeTo (juce::XmlElement& state) const;
    // An embedded table keeps as many values as the budget holds once written; a file is loaded
    // only while the budget holds its path.
    void restoreFrom (const juce::XmlElement& state, const juce::File& dataFolder, bool useExpansionsFolder,
                      morvane::SaveBudget& budget);
    // The most the child or attribute (in the element of stateTag) takes besides what restoreFrom charges.
    size_t fixedRoom (const juce::String& stateTag) const;

    // A path of another file that stays inside base: relative, without "..". Else a default File.
    static juce::File resolveInside (const juce::File& base, juce::String relativePath);

private:
    static size_t writtenTableLength (size_t count) noexcept;
    void keepHeldTableThatFits (morvane::SaveBudget& budget);

    JUCE_DECLARE_NON_COPYABLE (TableSlot)
};

//==============================================================================
class FloatArrayGroup;

namespace morvane
{
//==============================================================================
class EnvelopeStages
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void envelopeChanged (EnvelopeStages&) = 0;
    };

    EnvelopeStages() = default;
    explicit EnvelopeStages (const juce::String& envelopeName, int lookupTableSize = 512)
        : name (envelopeName), tableSize (lookupTableSize) {}

    juce::String name;
    int mode = 0;
    int polarity = 0;
    int grid = 0;
    int trigger = 0;
    juce::String presetName;
    int source = 0;
    int tableSize = 512;
    int loopStart = 0;
    int loopEnd = 0;
    juce::Array<float> lookupTable;
    bool renderLookupTable = false;
    juce::Array<Listener*> listeners;
    bool sustainOn = false;
    juce::Array<float> times, amps;
    juce::Array<int> curveTypes;
    juce::Array<float> curves;
    bool holdMode = false;
    bool loopMode = false;

    void writeTo (juce::XmlElement& state) const;
    // The lists keep as many entries as the budget holds once written.
    void restoreFrom (const juce::XmlElement& state, SaveBudget& budget);
    // The most the child takes besides what restoreFrom charges to the budget.
    size_t fixedRoom() const;

    // Fills lookupTable with tableSize values of the curve through the points.
    void renderTable();

private:
    // True when something was cut.
    bool keepHeldListsThatFit (SaveBudget& budget);
    void tellListenersAndRender();

    JUCE_DECLARE_NON_COPYABLE (EnvelopeStages)
};

//==============================================================================
class EffectRackOrder
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void rackOrderChanged (EffectRackOrder&) = 0;
    };

    explicit EffectRackOrder (const juce::String& rackName, int numSlots = 0);

    juce::String name;
    juce::Array<Listener*> listeners;
    std::unique_ptr<juce::Array<int, juce::CriticalSection>> order;
    // The product's own positions, made with the rack; a restore may add more.
    const int slots;

    void writeTo (juce::XmlElement& state) const;
    // Positions beyond the product's own are kept while the budget holds them once written.
    void restoreFrom (const juce::XmlElement& state, SaveBudget& budget);
    // The most the attribute (in the element of stateTag) takes with the product's own positions.
    size_t fixedRoom (const juce::String& stateTag) const;

    JUCE_DECLARE_NON_COPYABLE (EffectRackOrder)
};

//==============================================================================
// A list of floats saved as one attribute: in hundredths, or at full precision.
class FloatArrayParameter
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void floatArrayChanged (FloatArrayParameter&) = 0;
    };

    FloatArrayParameter (const juce::String& arrayName, int numValues, bool storeFullPrecision);

    juce::String name;
    bool fullPrecision = false;
    juce::CriticalSection lock;
    int count = 0;
    juce::HeapBlock<float> values;
    juce::Array<Listener*> listeners;

    float getValue (int index) const;
    void setValue (int index, float value);

    juce::String getAsString() const;
    void setFromString (const juce::String& text);
    // The most the attribute (in the element of stateTag) takes, values included.
    size_t fixedRoom (const juce::String& stateTag) const;

    JUCE_DECLARE_NON_COPYABLE (FloatArrayParameter)
};

//==============================================================================
struct MatrixRow
{
    bool enabled = false;
    juce::String sourceName;
    juce::String destName;
    int source = 0;
    int dest = 0;
    int index = 0;
    float modAmt = 0.0f;
    int appliedDest = 0;
};

class ModulationMatrixState
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void matrixChanged() {}
        virtual void matrixRowSourceChanged (int /*row*/) {}
        virtual void matrixRowDestinationChanged (int /*row*/) {}
        virtual void matrixRowChanged (int /*row*/) {}
    };

    ModulationMatrixState (juce::AudioProcessor& owner, const juce::StringArray& sources,
                           const juce::StringArray& destinations, int rowCount);

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::StringArray> sourceNames;
    std::unique_ptr<juce::StringArray> destNames;
    juce::Array<Listener*> listeners;
    juce::OwnedArray<MatrixRow> rows;
    int numRows = 0;

    juce::XmlElement* getStateAsXml() const;
    void restoreFrom (const juce::XmlElement& state, SaveBudget& budget);
    // The most the child takes besides the names restoreFrom charges to the budget.
    size_t fixedRoom() const;

    void setRow (int row, int source, int dest, const juce::String& sourceName, const juce::String& destName);
    void setDestinationForRow (int row, const juce::String& destName);
    // Switches a row on or off, keeping its source and destination.
    void setRowEnabled (int row, bool shouldBeEnabled);

    JUCE_DECLARE_NON_COPYABLE (ModulationMatrixState)

private:
    template <typename Call>
    void tellListeners (Call&& call)
    {
        callListenersLastToFirst (listeners, std::forward<Call> (call));
    }
};
} // namespace morvane

//==============================================================================
// Float lists saved together as one child, "size" arrays named name0, name1, ...
class FloatArrayGroup
{
public:
    FloatArrayGroup (const juce::String& groupName, int valuesPerArray)
        : name (groupName), arraySize (valuesPerArray) {}
    virtual ~FloatArrayGroup() = default;

    juce::String name;
    int arraySize = 0;
    juce::OwnedArray<morvane::FloatArrayParameter> arrays;

    void writeTo (juce::XmlElement& state) const;
    // Keeps as many arrays as the budget holds once written.
    void restoreFrom (const juce::XmlElement& state, morvane::SaveBudget& budget);
    // The most the child takes besides the arrays restoreFrom charges to the budget.
    size_t fixedRoom() const;

private:
    size_t writtenArrayLength (const morvane::FloatArrayParameter& array) const;

    JUCE_DECLARE_NON_COPYABLE (FloatArrayGroup)
};

namespace morvane::StateSectionHelpers
{
// Calls visit with the start of each token of a list "a,b,c", in order, until it returns false.
// An empty text holds no tokens; otherwise every comma starts another, empty ones included. A
// token runs to the next comma or the end: readers of a token stop at its comma.
template <typename Visit>
void forEachToken (const juce::String& text, Visit&& visit)
{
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

// The first child whose tag equals name, ignoring case.
const juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& name);

// JUCE's base-64 form "<bytes>.<text>", refusing a byte count the text cannot hold.
bool decodeBase64 (const juce::String& text, juce::MemoryBlock& result);
} // namespace morvane::StateSectionHelpers
