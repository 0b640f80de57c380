/*
 * Hands out one-byte ids from a single atomic shared between threads, seeding it from the clock on
 * first use.
 */
#include "ber/request_counter.h"

#include <atomic>

#include "platform/clock.h"

namespace ipxlink {
namespace {

// 0 until seeded; then 0x100 | the next request-id.
std::atomic<std::uint32_t> g_counter{0};

// This bit keeps a seeded counter whose id is 0 distinct from the unseeded 0.
constexpr std::uint32_t kSeeded = 0x100;

std::uint32_t ClockSeed() {
  const std::uint64_t seconds = (platform::ClockFileTime() - platform::kFileTimeUnixEpoch) / 10'000'000;
  return kSeeded | static_cast<std::uint32_t>(seconds & 0xFF);
}

}  // namespace

std::uint8_t TakeSnmpRequestId() {
  std::uint32_t current = g_counter.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint32_t state = current == 0 ? ClockSeed() : current;
    const std::uint32_t next = kSeeded | ((state + 1) & 0xFF);
    // A failed exchange reloads current, so the id is worked out again from the newer state. State
    // 0x1FF returns 255 and stores 0x100.
    if (g_counter.compare_exchange_weak(current, next, std::memory_order_relaxed))
      return static_cast<std::uint8_t>(state & 0xFF);
  }
}

void ReseedSnmpRequestCounter(std::uint8_t value) { g_counter.store(kSeeded | value); }

void UnseedSnmpRequestCounter() { g_counter.store(0); }

}  // namespace ipxlink
