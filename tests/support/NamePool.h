// What JUCE's process-wide pool of names holds, read under its own lock.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vtest
{
namespace
{
// The pool keeps its names in a private array. An explicit instantiation may name a private
// member: that is how a test reaches it. Kept to each file that includes this, so that two files
// of one program may.
using PoolNames = juce::Array<juce::String> juce::StringPool::*;
using PoolLock = juce::CriticalSection juce::StringPool::*;
PoolNames poolNames();
PoolLock poolLock();

template <PoolNames names, PoolLock lock>
struct PoolMembers
{
    friend PoolNames poolNames() { return names; }
    friend PoolLock poolLock() { return lock; }
};

template struct PoolMembers<&juce::StringPool::strings, &juce::StringPool::lock>;

// How many names the pool holds, and how many of them count (all when nothing is given).
[[maybe_unused]] int namesInPool (const std::function<bool (const juce::String&)>& counts = {})
{
    auto& pool = juce::StringPool::getGlobalPool();
    const juce::ScopedLock held (pool.*poolLock());
    const auto& names = pool.*poolNames();

    if (! counts)
        return names.size();

    int n = 0;

    for (const auto& name : names)
        n += counts (name) ? 1 : 0;

    return n;
}
} // namespace
} // namespace vtest
