/*
 * Maps opaque tokens to the devices they stand for and owns a device from registration until
 * removal. Registering and removing take the table's mutex because they change the free list and
 * the slots together, while lookup takes no lock and reads only atomics. Removal empties the slot
 * and raises its generation, so tokens issued for the earlier device no longer match once the slot
 * is reused.
 */
#include "device/handle_table.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace bandrast {
namespace {

// A token is (generation << 32) | (magic << 16) | slot. Generations start at
// 1 and skip 0, so no token is ever null.
constexpr std::uint32_t kSlots = 4096;

struct Slot {
  std::atomic<std::uint32_t> generation{1};
  std::atomic<BrsDevice*> device{nullptr};
};

struct Table {
  std::mutex lock;
  Slot slots[kSlots];
  std::vector<std::uint32_t> free;
  std::uint32_t used = 0;  // slots handed out at least once
};

Table& table() {
  static Table instance;
  return instance;
}

// Needs a 64-bit uintptr_t, since the generation fills the upper half. Slot 5 at generation 2
// gives (2 << 32) | (BRS_MAGIC << 16) | 5.
std::uintptr_t TokenOf(std::uint32_t slot, std::uint32_t generation) {
  return (static_cast<std::uintptr_t>(generation) << 32) | (static_cast<std::uintptr_t>(BRS_MAGIC) << 16) | slot;
}

// The slot of a token whose magic, slot number and generation all match, or nullptr.
Slot* SlotOf(const BrsHandle* handle) {
  const auto token = reinterpret_cast<std::uintptr_t>(handle);
  const auto slot = static_cast<std::uint32_t>(token & 0xFFFF);
  // The slot field can read as high as 65535, so the range test has to come before the indexing
  // below.
  if (((token >> 16) & 0xFFFF) != BRS_MAGIC || slot >= kSlots) return nullptr;
  Slot& entry = table().slots[slot];
  if (entry.generation.load(std::memory_order_acquire) != static_cast<std::uint32_t>(token >> 32)) return nullptr;
  return &entry;
}

}  // namespace

BrsHandle* RegisterDevice(std::unique_ptr<BrsDevice> device) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  std::uint32_t slot;
  if (!t.free.empty()) {
    slot = t.free.back();
    t.free.pop_back();
  } else if (t.used < kSlots) {
    slot = t.used++;
  } else {
    // Nothing has been released yet, so a full table destroys the device along with the argument.
    return nullptr;
  }
  Slot& entry = t.slots[slot];
  entry.device.store(device.release(), std::memory_order_release);
  return reinterpret_cast<BrsHandle*>(TokenOf(slot, entry.generation.load(std::memory_order_relaxed)));
}

BrsDevice* FindDevice(const BrsHandle* handle) {
  Slot* entry = SlotOf(handle);
  return entry ? entry->device.load(std::memory_order_acquire) : nullptr;
}

std::unique_ptr<BrsDevice> UnregisterDevice(const BrsHandle* handle) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot* entry = SlotOf(handle);
  if (!entry) return nullptr;
  BrsDevice* device = entry->device.exchange(nullptr, std::memory_order_acq_rel);
  if (!device) return nullptr;
  // Generation 0xFFFFFFFF wraps to 0 and is stored as 1.
  std::uint32_t next = entry->generation.load(std::memory_order_relaxed) + 1;
  entry->generation.store(next ? next : 1, std::memory_order_release);
  t.free.push_back(static_cast<std::uint32_t>(entry - t.slots));
  return std::unique_ptr<BrsDevice>(device);
}

}  // namespace bandrast
