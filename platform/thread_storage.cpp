/*
 * Hands out thread-local storage slots from one fixed table of generation counters shared by the
 * process, while each thread keeps its own values in a vector. Allocating or freeing a slot adds
 * one to its counter, which makes older values stale in other threads without touching their
 * vectors.
 */
#include "platform/thread_storage.h"

#include <atomic>
#include <vector>

#include "platform/last_error.h"

namespace {

constexpr DWORD kSlots = 1088;

// A slot's generation is odd while allocated; a value belongs to the slot
// only when it was stored under the current generation.
std::atomic<std::uint32_t> g_generation[kSlots];

struct Value {
  std::uint32_t generation;
  LPVOID value;
};
thread_local std::vector<Value> t_values;

bool allocated(DWORD index, std::uint32_t& generation) {
  if (index >= kSlots) return false;
  generation = g_generation[index].load(std::memory_order_acquire);
  return generation & 1;
}

}  // namespace

DWORD TlsAlloc() {
  for (DWORD index = 0; index < kSlots; ++index) {
    std::uint32_t generation = g_generation[index].load();
    if (!(generation & 1) && g_generation[index].compare_exchange_strong(generation, generation + 1)) return index;
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

LPVOID TlsGetValue(DWORD index) {
  std::uint32_t generation;
  if (!allocated(index, generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  // A value stored under generation 1 is ignored once the slot was freed (2) and allocated again
  // (3).
  if (index >= t_values.size() || t_values[index].generation != generation) return nullptr;
  return t_values[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  std::uint32_t generation;
  if (!allocated(index, generation)) return platform::Fail(ERROR_INVALID_PARAMETER);
  // The filler generation 0 is even, so it can't match an allocated slot and unwritten entries
  // read as NULL.
  if (index >= t_values.size()) t_values.resize(index + 1, Value{0, nullptr});
  t_values[index] = Value{generation, value};
  return TRUE;
}

BOOL TlsFree(DWORD index) {
  std::uint32_t generation;
  if (!allocated(index, generation) || !g_generation[index].compare_exchange_strong(generation, generation + 1))
    return platform::Fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}
