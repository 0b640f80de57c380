/*
 * Copies device entries and keeps their per-protocol attributes and the fixed-size print-server
 * name. The attributes live in a map keyed by protocol id, which CopyFrom merges into and does not
 * replace.
 */
#include "devices/device_entry.h"

#include <algorithm>

namespace ipxlink {

IMPLEMENT_DYNCREATE(DeviceEntry, CObject)

void DeviceEntry::CopyFrom(const DeviceEntry& other) {
  if (&other == this) return;
  node = other.node;
  unit = other.unit;
  device_type = other.device_type;
  label = other.label;
  description = other.description;
  server_name = other.server_name;
  ip_address = other.ip_address;
  ipx_address = other.ipx_address;
  protocols = other.protocols;
  // Starting from an empty map gives an exact copy; otherwise ids that only this entry has
  // survive.
  for (const auto& [id, attribute] : other.attributes) attributes[id] = attribute;
  netware_mode = other.netware_mode;
  print_server_name_ = other.print_server_name_;
  print_server_port = other.print_server_port;
  refresh_time = other.refresh_time;
  last_use_time = other.last_use_time;
  interrogation_state = other.interrogation_state;
}

void DeviceEntry::SetAttribute(std::uint32_t protocol_id, std::uint32_t value, const std::uint16_t* socket) {
  DeviceAttribute& attribute = attributes[protocol_id];
  attribute.value = value;
  if (socket) attribute.socket = *socket;
}

int DeviceEntry::GetAttribute(std::uint32_t protocol_id, std::uint32_t* value, std::uint16_t* socket) const {
  auto it = attributes.find(protocol_id);
  if (it == attributes.end()) return 0;
  if (value) *value = it->second.value;
  if (socket) *socket = it->second.socket;
  return 1;
}

void DeviceEntry::SetPrintServerName(std::string_view name) {
  // Clearing first removes the rest of a longer old name and provides the closing zero that
  // print_server_name() stops at.
  print_server_name_.fill(0);
  // Without a zero in the name, find gives npos and the minimum is 51; a 60-character name loses
  // its last 9.
  name = name.substr(0, std::min(name.find('\0'), kPrintServerNameSize - 1));
  std::copy(name.begin(), name.end(), print_server_name_.begin());
}

}  // namespace ipxlink
