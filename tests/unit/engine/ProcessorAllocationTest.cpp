// processBlock must not allocate. The global allocation functions of this test program count
// calls while a hook is armed, and the hook is armed only around processBlock.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> countingArmed { false };
std::atomic<int> allocationsWhileArmed { 0 };

void* countedAllocate (std::size_t size)
{
    if (countingArmed.load (std::memory_order_relaxed))
        allocationsWhileArmed.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingArmed.load (std::memory_order_relaxed))
        allocationsWhileArmed.fetch_add (1, std::memory_order_relaxed);
    const auto a = std::max ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, a, size == 0 ? a : size) == 0)
        return p;
    throw std::bad_alloc();
}

struct ArmedScope
{
    ArmedScope() { countingArmed.store (true); }
    ~ArmedScope() { countingArmed.store (false); }
};
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

TEST (ProcessorAllocation, ProcessBlockAllocatesNothingWhileParametersMove)
{
    // The hook itself works.
    {
        ArmedScope armed;
        auto* probe = new int (3);
        delete probe;
    }
    ASSERT_EQ (allocationsWhileArmed.exchange (0), 1);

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

        for (const int blockSize : { 1, 64, 512, 4096, 8192 })
        {
            for (int i = 0; i < 6; ++i, ++blocks)
            {
                // Automation between blocks, as the host's client applies it: every parameter
                // moves, the cut filters get new designs and the tempo changes now and then.
                for (auto* param : p->pluginState.parameters)
                    if (param->identifier != BYPASS)
                        param->setValue (random.nextFloat());
                head.bpm = 80.0 + 10.0 * (blocks % 5);

                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, blockSize);
                {
                    ArmedScope armed;
                    p->processBlock (block, midi);
                }
                ASSERT_EQ (allocationsWhileArmed.load(), 0) << "block of " << blockSize;
            }
            vtest::pumpMessages (5);
        }

        // Bypassed blocks too.
        p.param (BYPASS).setValue (1.0f);
        {
            ArmedScope armed;
            p->processBlock (buffer, midi);
        }
        EXPECT_EQ (allocationsWhileArmed.load(), 0);
        p.param (BYPASS).setValue (0.0f);
    }

    p->setPlayHead (nullptr);
}
