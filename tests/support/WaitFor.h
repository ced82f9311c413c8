#pragma once

// Waiting in tests for what happens later: on the message loop (timers, posted messages) or on
// another thread. A wait ends as soon as its condition holds, so its deadline costs nothing when
// all is well and only has to be long enough for a slow machine (sanitizers, many busy processes).

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <sys/syscall.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace vtest
{
inline constexpr double waitDeadlineSeconds = 20.0;

// Runs this (message) thread's message loop until done() holds. Use it as
// ASSERT_TRUE (vtest::waitFor ("what is awaited", [&] { return ...; })): past the deadline the
// failure names what never happened.
template <typename Condition>
[[nodiscard]] ::testing::AssertionResult waitFor (const std::string& what, Condition&& done,
                                                  double seconds = waitDeadlineSeconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return ::testing::AssertionFailure() << "waited " << seconds << " s for " << what;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return ::testing::AssertionSuccess();
}

// Waits until done() holds without serving the message loop: for a thread other than the message
// thread, or for the message thread while it must keep a waiting thread waiting. False past the
// deadline.
template <typename Condition>
[[nodiscard]] bool waitWithoutTheLoop (Condition&& done, double seconds = waitDeadlineSeconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

// Runs the message loop until every message posted before this call has been handled (clicks
// triggered, async notifications, work handed over from other threads). The queue is first in,
// first out, so a message posted now runs after all of them.
[[nodiscard]] inline ::testing::AssertionResult waitForPostedMessages()
{
    auto handled = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([handled] { handled->store (true); });
    return waitFor ("the messages posted so far to be handled", [&handled] { return handled->load(); });
}

// This process's id for the calling thread, as /proc names it.
inline pid_t threadId() { return (pid_t) ::syscall (SYS_gettid); }

// True while the thread sleeps in a futex wait on a word within [from, from + size) (a mutex or
// a condition variable there); any futex when from is null. Read from the kernel's record of the
// thread's current system call, so it is a fact, not a guess from elapsed time.
inline bool isWaitingOnFutex (pid_t thread, const void* from = nullptr, size_t size = 0)
{
    std::ifstream file ("/proc/self/task/" + std::to_string (thread) + "/syscall");
    std::string line;
    if (! std::getline (file, line))
        return false;

    std::istringstream fields (line);
    long number = -1;
    std::string firstArgument;
    if (! (fields >> number >> firstArgument) || number != SYS_futex)
        return false;

    if (from == nullptr)
        return true;

    const auto word = (std::uintptr_t) std::stoull (firstArgument, nullptr, 16);
    const auto start = reinterpret_cast<std::uintptr_t> (from);
    return word >= start && word < start + size;
}
} // namespace vtest
