// Text from outside bytes (the environment, the password database, folder entries, files, a
// host's state). JUCE's string constructors trust their input to be valid UTF-8, so outside bytes
// are checked with this before any string is made from them.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace morvane::platform
{
// Strict UTF-8: every sequence complete and of its shortest form, no UTF-16 surrogates, nothing
// above U+10FFFF. Zero bytes count as characters.
bool isValidUTF8 (const void* data, size_t numBytes) noexcept;

// The UTF-8 text in len bytes from outside, up to the first zero byte; never reads past len.
// Nothing when those bytes are not valid UTF-8.
std::optional<juce::String> textFromUTF8Bytes (const void* data, size_t len);
} // namespace morvane::platform
