// processBlock must not allocate or free memory, host automation delivered with the block included.
// Every allocation and release of this test program is counted while the calling thread is armed:
// in a plain build by replacing the C allocation functions (operator new and delete, JUCE's heap
// blocks and the standard containers all come down to them), under a sanitizer through its
// allocator hooks, since the sanitizer owns those functions there.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace
{
thread_local bool armed = false;
std::atomic<int> allocations { 0 };
std::atomic<int> releases { 0 };

void countAllocation (const volatile void* p) noexcept
{
    if (armed && p != nullptr)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void countRelease (const volatile void* p) noexcept
{
    if (armed && p != nullptr)
        releases.fetch_add (1, std::memory_order_relaxed);
}

struct ArmedScope
{
    ArmedScope() { armed = true; }
    ~ArmedScope() { armed = false; }
};

struct Counts
{
    int allocations, releases;
    bool operator== (const Counts& other) const { return allocations == other.allocations && releases == other.releases; }
};

Counts takeCounts() { return { allocations.exchange (0), releases.exchange (0) }; }

// Keeps the compiler from leaving out an allocation whose memory is never used.
void escape (void* p) { asm volatile ("" : : "g" (p) : "memory"); }

std::ostream& operator<< (std::ostream& out, const Counts& c)
{
    return out << c.allocations << " allocations, " << c.releases << " releases";
}
} // namespace

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
namespace
{
void onAllocation (const volatile void* p, std::size_t) { countAllocation (p); }
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, countRelease);
} // namespace
#else
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    void* p = __libc_malloc (size);
    countAllocation (p);
    return p;
}

void* calloc (std::size_t count, std::size_t size)
{
    void* p = __libc_calloc (count, size);
    countAllocation (p);
    return p;
}

void* realloc (void* old, std::size_t size)
{
    void* p = __libc_realloc (old, size);
    countAllocation (p);
    countRelease (old);
    return p;
}

void free (void* p)
{
    countRelease (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    void* p = __libc_memalign (alignment, size);
    countAllocation (p);
    return p;
}

void* aligned_alloc (std::size_t alignment, std::size_t size) { return memalign (alignment, size); }

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    void* p = memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}
namespace { const int hooksInstalled = 1; }
#endif

TEST (ProcessorAllocation, CounterSeesEveryKindOfAllocation)
{
    ASSERT_NE (hooksInstalled, 0);
    takeCounts();

    struct Case { const char* name; void (*act)(); Counts expected; };
    const Case cases[] = {
        { "malloc and free", [] { void* p = std::malloc (64); escape (p); std::free (p); }, { 1, 1 } },
        { "calloc", [] { void* p = std::calloc (4, 16); escape (p); std::free (p); }, { 1, 1 } },
        { "realloc", [] { void* p = std::malloc (16); escape (p); p = std::realloc (p, 1 << 20); escape (p); std::free (p); }, { 2, 2 } },
        { "new and delete", [] { auto p = std::make_unique<std::array<char, 100>>(); escape (p.get()); }, { 1, 1 } },
        { "aligned new", [] { struct alignas (64) Wide { float v[16]; }; auto p = std::make_unique<Wide>(); escape (p.get()); }, { 1, 1 } },
        { "HeapBlock", [] { juce::HeapBlock<float> block (1000, true); escape (block.get()); }, { 1, 1 } },
    };

    for (const auto& c : cases)
    {
        {
            ArmedScope scope;
            c.act();
        }
        EXPECT_EQ (takeCounts(), c.expected) << c.name;
    }
}

TEST (ProcessorAllocation, ProcessBlockAllocatesNothingWhileParametersMove)
{
    ptest::Instance p;
    ptest::FixedPlayHead head;
    p->setPlayHead (&head);

    for (const bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        p->prepareToPlay (48000.0, 8192);

        auto buffer = ptest::noise (mono ? 1 : 2, 8192);
        juce::MidiBuffer midi;
        juce::Random random (7);
        int blocks = 0;
        takeCounts();

        for (const int blockSize : { 1, 64, 512, 4096, 8192 })
        {
            for (int i = 0; i < 6; ++i, ++blocks)
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, blockSize);
                {
                    ArmedScope armedScope;

                    // Automation delivered with the block, on the audio thread, as the plug-in
                    // client applies it: every parameter moves (the cut filters get new designs,
                    // the masters move their sides) and the tempo changes now and then.
                    for (auto* param : p->pluginState.parameters)
                        if (param->identifier != BYPASS)
                            param->setValueNotifyingHost (random.nextFloat());
                    head.bpm = 80.0 + 10.0 * (blocks % 5);

                    p->processBlock (block, midi);
                }
                ASSERT_EQ (takeCounts(), (Counts { 0, 0 })) << "block of " << blockSize;
            }
            vtest::pumpMessages (5);
        }

        // Bypassed blocks too.
        {
            ArmedScope armedScope;
            p.param (BYPASS).setValueNotifyingHost (1.0f);
            p->processBlock (buffer, midi);
            p.param (BYPASS).setValueNotifyingHost (0.0f);
        }
        EXPECT_EQ (takeCounts(), (Counts { 0, 0 }));
    }

    p->setPlayHead (nullptr);
}
