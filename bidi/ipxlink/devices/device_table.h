// The devices the provider has learnt of, newest first, with at most one
// entry per node, device type and unit. The table does not lock by itself:
// every caller holds Lock() around a look-up or change, and copies what it
// needs out of a found entry before it unlocks. To touch an entry is to set
// its last-use time to the process clock.
#pragma once

#include <list>
#include <memory>
#include <string_view>

#include "devices/device_entry.h"
#include "platform/critical_section.h"

namespace ipxlink {

class DeviceTable : public CObject {
  DECLARE_DYNCREATE(DeviceTable)

 public:
  DeviceTable();
  ~DeviceTable() override;
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;

  void Lock() { EnterCriticalSection(&lock_); }
  void Unlock() { LeaveCriticalSection(&lock_); }

  // Replaces the entry of the same node, type and unit, if any, by a copy at the head.
  void Add(const DeviceEntry& entry);
  // Add only when the entry's interrogation state is 0 (complete).
  void AddIfComplete(const DeviceEntry& entry);
  DeviceEntry* Find(const NodeAddress& node, std::int32_t device_type, std::int32_t unit, bool touch);
  // The entry of the node and type with the smallest unit above *unit (-1
  // gives the lowest); writes its unit. Null when there is none.
  DeviceEntry* NextUnit(const NodeAddress& node, std::int32_t device_type, std::int32_t* unit);
  // The first entry of the node and type whose attribute for the protocol holds the value.
  DeviceEntry* FindByAttribute(const NodeAddress& node, std::int32_t device_type, std::uint32_t protocol_id,
                               std::uint32_t value, bool touch);
  // The printer of the node with the lowest unit.
  DeviceEntry* FindFirstPrinter(const NodeAddress& node, bool touch);
  // The first printer whose print-server name equals the name without regard
  // to case and whose print-server port equals the port.
  DeviceEntry* FindPrinterByServer(std::string_view name, std::uint32_t port, bool touch);
  // The lowest unit, from 0, that no entry of the node and type has.
  std::int32_t FreeUnit(const NodeAddress& node, std::int32_t device_type) const;
  // Drops every entry not used for more than max_idle ms. When the clock
  // reads less than at the previous pass (it wrapped), nothing is dropped and
  // every entry counts as used now.
  void Age(std::int32_t max_idle);
  virtual void Clear();
  int size() const { return static_cast<int>(entries_.size()); }

 private:
  std::list<std::unique_ptr<DeviceEntry>> entries_;
  CRITICAL_SECTION lock_;
  // One table is aged per process, so the time of the previous pass lives with it.
  std::int32_t last_ageing_ = 0;
};

}  // namespace ipxlink
