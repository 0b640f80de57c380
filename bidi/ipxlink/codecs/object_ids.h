// Object identifiers of the SNMP requests and replies, as BER content bytes
// (sub-identifiers in base 128). The maker's objects live under the private
// enterprise subtree E = 1.3.6.1.4.1.n, n being a build setting; every table
// is built from dotted text by one encoder, with n as its argument.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "bytes/binary_data.h"

namespace ipxlink {

// Appends one sub-identifier in base 128 (1 to 5 bytes, the last below 0x80).
void AppendSubIdentifier(BinaryData& oid, std::uint32_t value);
// The content bytes of a dotted identifier; a leading "E" stands for
// 1.3.6.1.4.1.enterprise. Nothing for text that is not at least two numbers
// (the first 0-2, the second below 40 unless the first is 2), each fitting 32 bits.
std::optional<BinaryData> EncodeObjectIdentifier(std::string_view dotted, std::uint32_t enterprise);
// The last sub-identifier of an identifier's content bytes (0 for none).
std::uint32_t LastSubIdentifier(std::span<const std::uint8_t> oid);

struct ObjectIds {
  BinaryData sys_descr;                    // 1.3.6.1.2.1.1.1
  BinaryData ip_ad_ent_addr;               // 1.3.6.1.2.1.4.20.1.1
  BinaryData ip_ad_ent_addr_beyond_loopback;  // ipAdEntAddr.127.255.255.255
  BinaryData hr_device_descr;              // 1.3.6.1.2.1.25.3.2.1.3
  BinaryData hr_printer_status;            // 1.3.6.1.2.1.25.3.5.1.1
  BinaryData server_name;                  // E.1.1.3.1.1.1
  BinaryData hardware_version;             // E.1.1.3.1.1.3
  BinaryData firmware_version;             // E.1.1.3.1.1.4
  BinaryData server_item_7;                // E.1.1.3.1.1.7
  BinaryData server_address;               // E.1.1.3.1.1.22
  BinaryData netware_mode;                 // E.1.1.3.1.4.3
  BinaryData netware_name;                 // E.1.1.3.1.4.4
  BinaryData print_server_name;            // E.1.1.3.1.4.8
  BinaryData print_server_port;            // E.1.1.3.1.4.9
  BinaryData device_id_row;                // E.1.2.2.1.1.1.1
  BinaryData status_row;                   // E.1.2.2.1.1.1.4
};

ObjectIds MakeObjectIds(std::uint32_t enterprise);
// The identifiers with the build's enterprise number.
const ObjectIds& BuildObjectIds();

}  // namespace ipxlink
