// Blocking on 32-bit words, the one primitive every wait of the layer is built
// on: a waiter reads the words it depends on, checks its condition, and blocks
// until one of the words changes, it is woken, or its deadline passes. Words may
// live in process-private memory or in memory shared between processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace platform {

struct WaitWord {
  const std::atomic<std::uint32_t>* word;
  std::uint32_t expected;  // the value read before the condition was checked
  bool shared;             // in memory shared between processes
};

// Blocks until a word differs from its expected value or is woken, the
// absolute CLOCK_MONOTONIC time deadline_ns passes (negative: never), or a
// signal arrives. Callers re-check their condition afterwards in every case.
void BlockOnWords(std::span<const WaitWord> words, std::int64_t deadline_ns);

// Wakes every thread blocked on the word.
void WakeWord(const std::atomic<std::uint32_t>* word, bool shared);

// Nanoseconds of CLOCK_MONOTONIC.
std::int64_t MonotonicNanoseconds();

}  // namespace platform
