#include <gtest/gtest.h>

// Keeps the thread-sanitizer build meaningful before the processor-level tests exist.
TEST (ConcurrencyHarness, Runs) { SUCCEED(); }
