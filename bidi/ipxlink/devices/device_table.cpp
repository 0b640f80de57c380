/*
 * Keeps copies of learnt devices in a list that owns them. Look-ups walk from the head, so the
 * searches by attribute and by print server prefer the entry added last. They return pointers into
 * the list, which end with the entry when Add replaces it or Age or Clear drops it. The last-use
 * times that touching look-ups set decide what Age removes.
 */
#include "devices/device_table.h"

#include <cctype>

#include "devices/process_clock.h"

namespace ipxlink {

IMPLEMENT_DYNCREATE(DeviceTable, CObject)

namespace {

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // tolower is undefined for negative values, so bytes above 0x7F must go through unsigned char.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

DeviceEntry* Touched(DeviceEntry* entry, bool touch) {
  if (entry && touch) entry->last_use_time = ProcessClockMilliseconds();
  return entry;
}

}  // namespace

DeviceTable::DeviceTable() { InitializeCriticalSection(&lock_); }

DeviceTable::~DeviceTable() {
  Clear();
  DeleteCriticalSection(&lock_);
}

void DeviceTable::Add(const DeviceEntry& entry) {
  // The copy starts without attributes, so none are carried over from the entry it replaces. Its
  // last-use time is the given entry's; adding does not touch it.
  auto copy = std::make_unique<DeviceEntry>();
  copy->CopyFrom(entry);
  entries_.remove_if([&](const std::unique_ptr<DeviceEntry>& e) {
    return e->node == entry.node && e->device_type == entry.device_type && e->unit == entry.unit;
  });
  entries_.push_front(std::move(copy));
}

void DeviceTable::AddIfComplete(const DeviceEntry& entry) {
  if (entry.interrogation_state == 0) Add(entry);
}

DeviceEntry* DeviceTable::Find(const NodeAddress& node, std::int32_t device_type, std::int32_t unit, bool touch) {
  for (auto& e : entries_)
    if (e->node == node && e->device_type == device_type && e->unit == unit) return Touched(e.get(), touch);
  return nullptr;
}

// Starting at -1 with units 0, 2 and 5, repeated calls give 0, 2, 5 and then null with *unit still
// 5. The position is a unit number, so the list may change between calls.
DeviceEntry* DeviceTable::NextUnit(const NodeAddress& node, std::int32_t device_type, std::int32_t* unit) {
  DeviceEntry* best = nullptr;
  for (auto& e : entries_)
    if (e->node == node && e->device_type == device_type && e->unit > *unit && (!best || e->unit < best->unit))
      best = e.get();
  if (best) *unit = best->unit;
  return best;
}

DeviceEntry* DeviceTable::FindByAttribute(const NodeAddress& node, std::int32_t device_type, std::uint32_t protocol_id,
                                          std::uint32_t value, bool touch) {
  for (auto& e : entries_) {
    std::uint32_t held = 0;
    // The result of GetAttribute must be tested, or an entry without the attribute would match the
    // value 0.
    if (e->node == node && e->device_type == device_type && e->GetAttribute(protocol_id, &held, nullptr) &&
        held == value)
      return Touched(e.get(), touch);
  }
  return nullptr;
}

DeviceEntry* DeviceTable::FindFirstPrinter(const NodeAddress& node, bool touch) {
  std::int32_t unit = -1;
  DeviceEntry* best = nullptr;
  for (auto& e : entries_)
    if (e->node == node && e->device_type == kDevicePrinter && (!best || e->unit < unit)) {
      best = e.get();
      unit = e->unit;
    }
  return Touched(best, touch);
}

// The node plays no part here. Stored names are cut to 51 characters, so a longer name finds
// nothing.
DeviceEntry* DeviceTable::FindPrinterByServer(std::string_view name, std::uint32_t port, bool touch) {
  for (auto& e : entries_)
    if (e->device_type == kDevicePrinter && e->print_server_port == port &&
        SameTextIgnoringCase(e->print_server_name(), name))
      return Touched(e.get(), touch);
  return nullptr;
}

std::int32_t DeviceTable::FreeUnit(const NodeAddress& node, std::int32_t device_type) const {
  // Units 0, 1 and 3 give 2. Nothing is reserved, so hold the lock until the entry with this unit
  // is added.
  for (std::int32_t unit = 0;; ++unit) {
    bool taken = false;
    for (const auto& e : entries_) taken = taken || (e->node == node && e->device_type == device_type && e->unit == unit);
    if (!taken) return unit;
  }
}

void DeviceTable::Age(std::int32_t max_idle) {
  const std::int32_t now = ProcessClockMilliseconds();
  if (now < last_ageing_) {
    // After the wrap the old times lie far above now, and the idle times would come out negative
    // and keep unused entries for a long time.
    for (auto& e : entries_) e->last_use_time = now;
  } else {
    entries_.remove_if([&](const std::unique_ptr<DeviceEntry>& e) {
      // The 64-bit difference cannot overflow. With max_idle 1000 and last use at 5000, the entry
      // stays at 6000 and goes at 6001.
      return static_cast<std::int64_t>(now) - e->last_use_time > max_idle;
    });
  }
  last_ageing_ = now;
}

void DeviceTable::Clear() { entries_.clear(); }

}  // namespace ipxlink
