// A host's stream over bytes in memory, as the host tools and tests hand a state to a plug-in or
// take one from it: either bytes the caller keeps, read where they are (a project's state can be
// large), or bytes gathered as the plug-in writes them. The VST 3 SDK's interfaces only, so that
// a host with no JUCE on its side can use it too. It lives on its maker's stack: the reference
// counts only have to balance.
#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vhost
{
// How a stream reads: whether it can tell its size (as ISizeableStream), the most it gives a
// read, and how many bytes more than it gave it claims to have given.
struct Vst3StreamShape
{
    bool sized = true;
    Steinberg::int32 mostPerRead = 0x7fffffff;
    Steinberg::int32 claimedExtra = 0;

    // How many bytes more than it holds it says it has when asked for its size.
    Steinberg::int64 sizeClaimedExtra = 0;
    // Whether a read at its end answers kResultTrue with no bytes, as the VST 3 SDK's own memory
    // stream does, or kResultFalse.
    bool trueAtItsEnd = false;
    // Whether it seeks anywhere, or back to its start only.
    bool seeksAnywhere = true;
    // Past this many reads every read fails, so that a reader that never stops comes to an end;
    // each read asked for is counted in *readsAsked when given.
    int mostReads = 0x7fffffff;
    int* readsAsked = nullptr;
};

class Vst3MemoryStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    using Shape = Vst3StreamShape;

    // Reads size bytes at data, which the caller keeps while the stream is in use.
    Vst3MemoryStream (const void* data, size_t size, Shape readShape = {})
        : bytes (static_cast<const char*> (data)), numBytes ((Steinberg::int64) size), shape (readShape) {}

    // Gathers what is written to it.
    Vst3MemoryStream() : writable (true) {}

    const std::vector<char>& written() const { return gathered; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        QUERY_INTERFACE (iid, obj, Steinberg::FUnknown::iid, Steinberg::IBStream)
        QUERY_INTERFACE (iid, obj, Steinberg::IBStream::iid, Steinberg::IBStream)

        if (shape.sized)
            QUERY_INTERFACE (iid, obj, Steinberg::ISizeableStream::iid, Steinberg::ISizeableStream)

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override  { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 asked, Steinberg::int32* numBytesRead) override
    {
        if (shape.readsAsked != nullptr)
            ++*shape.readsAsked;

        if (reads++ >= shape.mostReads)
        {
            if (numBytesRead != nullptr)
                *numBytesRead = 0;

            return Steinberg::kResultFalse;
        }

        const auto given = (Steinberg::int32) std::max<Steinberg::int64> (0, std::min<Steinberg::int64> ({ asked, shape.mostPerRead, numBytes - position }));

        if (given > 0)
            std::memcpy (buffer, bytes + position, (size_t) given);

        position += given;

        if (numBytesRead != nullptr)
            *numBytesRead = given > 0 ? given + shape.claimedExtra : 0;

        return given > 0 || asked == 0 || shape.trueAtItsEnd ? Steinberg::kResultOk : Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 count, Steinberg::int32* numBytesWritten) override
    {
        if (! writable || count < 0)
            return Steinberg::kResultFalse;

        const auto end = (size_t) position + (size_t) count;

        if (end > gathered.size())
            gathered.resize (end);

        if (count > 0)
            std::memcpy (gathered.data() + position, buffer, (size_t) count);

        position = (Steinberg::int64) end;
        keepGathered();

        if (numBytesWritten != nullptr)
            *numBytesWritten = count;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto from = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : numBytes;

        if (from + pos < 0 || from + pos > numBytes || (! shape.seeksAnywhere && from + pos != 0))
            return Steinberg::kResultFalse;

        position = from + pos;

        if (result != nullptr)
            *result = position;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;

        *pos = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = numBytes + shape.sizeClaimedExtra;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override
    {
        if (! writable || size < 0)
            return Steinberg::kResultFalse;

        gathered.resize ((size_t) size);
        position = std::min (position, size);
        keepGathered();
        return Steinberg::kResultOk;
    }

private:
    void keepGathered()
    {
        bytes = gathered.data();
        numBytes = (Steinberg::int64) gathered.size();
    }

    const char* bytes = nullptr;
    Steinberg::int64 numBytes = 0, position = 0;
    Shape shape;
    int reads = 0;
    bool writable = false;
    std::vector<char> gathered;
    Steinberg::uint32 references = 1;
};
} // namespace vhost
