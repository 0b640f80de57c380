// What the provider knows of one device on the network: its IPX address, its
// protocols and, per protocol, the socket and value it is reached with (for
// SNMP the table index, for QNPC the port on the print server, for RIRO 0).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "devices/protocol_table.h"
#include "platform/framework/object.h"

namespace ipxlink {

using NodeAddress = std::array<std::uint8_t, 6>;

constexpr std::int32_t kDeviceInterface = 0;  // the network interface (print server) itself
constexpr std::int32_t kDevicePrinter = 1;    // a printer behind it

struct DeviceAttribute {
  std::uint16_t socket = 0;  // as carried in an IPX address
  std::uint32_t value = 0;
};

class DeviceEntry : public CObject {
  DECLARE_DYNCREATE(DeviceEntry)

 public:
  static constexpr std::size_t kPrintServerNameSize = 52;  // 51 characters and a zero

  DeviceEntry() = default;
  ~DeviceEntry() override = default;

  // Copies every field and the protocol table; each attribute is set into
  // this entry's map, so attributes under other protocol ids stay.
  void CopyFrom(const DeviceEntry& other);
  // Stores the value; the socket too when one is given, else the stored one
  // stays (0 for a new attribute).
  void SetAttribute(std::uint32_t protocol_id, std::uint32_t value, const std::uint16_t* socket);
  // 1 with the stored value and socket, 0 (nothing written) when absent.
  int GetAttribute(std::uint32_t protocol_id, std::uint32_t* value, std::uint16_t* socket) const;
  // Cut to 51 characters.
  void SetPrintServerName(std::string_view name);
  std::string_view print_server_name() const { return print_server_name_.data(); }

  NodeAddress node{};
  std::int32_t unit = 0;
  std::int32_t device_type = kDeviceInterface;
  std::string label;
  std::string description;
  std::string server_name;
  std::array<std::uint8_t, 4> ip_address{};    // network order
  std::array<std::uint8_t, 10> ipx_address{};  // network (4) and node (6)
  ProtocolTable protocols;
  std::map<std::uint32_t, DeviceAttribute> attributes;
  std::uint32_t netware_mode = 0;
  std::uint32_t print_server_port = 0;
  std::int32_t refresh_time = 0;
  std::int32_t last_use_time = 0;
  std::int32_t interrogation_state = 0;  // 0 = complete

 private:
  std::array<char, kPrintServerNameSize> print_server_name_{};
};

}  // namespace ipxlink
