#pragma once

#include <atomic>

namespace morvane
{
/** One setting handed from whichever thread sets it (a parameter's value callback) to the audio
    thread, which takes it at its next reading point: the next sample or the next block, as the
    unit reads it. Nothing locks or allocates. A value set twice before it is taken arrives as the
    last one, and still counts as new. */
template <typename Value>
class HandOver
{
public:
    static_assert (std::atomic<Value>::is_always_lock_free, "the audio thread must never wait for a setter");

    explicit HandOver (Value initial = {}) noexcept : value (initial) {}

    /** Any thread. */
    void set (Value newValue) noexcept
    {
        value.store (newValue, std::memory_order_relaxed);
        pending.store (true, std::memory_order_release);
    }

    /** The value set last (any thread). */
    Value get() const noexcept { return value.load (std::memory_order_relaxed); }

    /** Audio thread, or set-up while nothing processes: true, with the value, when one was set
        since the last take. The first test is a plain load, so an unchanged setting costs little
        when it is read once a sample. */
    bool takeNew (Value& taken) noexcept
    {
        if (! pending.load (std::memory_order_relaxed) || ! pending.exchange (false, std::memory_order_acquire))
            return false;

        taken = value.load (std::memory_order_relaxed);
        return true;
    }

    /** Audio thread, or set-up: whether a value waits, without taking it. */
    bool hasNew() const noexcept { return pending.load (std::memory_order_relaxed); }

private:
    std::atomic<Value> value;
    std::atomic<bool> pending { false };
};
} // namespace morvane
