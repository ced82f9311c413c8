// The bank record that the VST 3 client writes in front of the state chunk when it keeps
// state compatible with a VST 2 build: 160 bytes of big-endian fields, then the chunk.
// Debian's JUCE ships without the VST 2 headers, so the layout is declared here.
#pragma once

#include <cstddef>
#include <cstdint>

struct fxBank
{
    int32_t chunkMagic;   // "CcnK"
    int32_t byteSize;     // bytes that follow this field
    int32_t fxMagic;      // "FBCh": a bank stored as one opaque chunk
    int32_t version;
    int32_t fxID;         // the plug-in's VST 2 unique id
    int32_t fxVersion;
    int32_t numPrograms;
    char future[128];

    union
    {
        struct
        {
            int32_t size;     // chunk size in bytes
            char chunk[8];    // the chunk starts here (variable length)
        } data;
        int32_t programsPlaceholder;
    } content;
};

static_assert (offsetof (fxBank, content) + sizeof (int32_t) == 160,
               "the bank record must put the chunk 160 bytes in");
