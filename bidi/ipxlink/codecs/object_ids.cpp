/*
 * Encodes dotted object identifiers into BER content bytes and builds the table of identifiers
 * from them. EncodeObjectIdentifier expands a leading E, splits the text into numbers, checks them
 * and hands each to AppendSubIdentifier. MakeObjectIds runs its whole list through that encoder,
 * and BuildObjectIds keeps one finished table.
 */
#include "codecs/object_ids.h"

#include <string>
#include <vector>

namespace ipxlink {

// Groups of 7 bits are collected lowest first and written highest first, with the high bit set on
// all but the last. 311 gives 82 37, and 0 still gives one byte.
void AppendSubIdentifier(BinaryData& oid, std::uint32_t value) {
  std::uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) oid.AppendByte(static_cast<std::uint8_t>(0x80 | groups[--count]));
  oid.AppendByte(groups[0]);
}

std::optional<BinaryData> EncodeObjectIdentifier(std::string_view dotted, std::uint32_t enterprise) {
  std::string text;
  if (dotted == "E" || dotted.starts_with("E.")) {
    text = "1.3.6.1.4.1." + std::to_string(enterprise);
    // The rest keeps its dot: E.1.2 with enterprise 5 becomes 1.3.6.1.4.1.5.1.2.
    text.append(dotted.substr(1));
  } else {
    text = dotted;
  }
  std::vector<std::uint32_t> arcs;
  std::uint64_t value = 0;
  bool digits = false;
  // Goes one step past the end, so that the last number is closed by the same branch as the
  // others.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      // Rejects empty numbers, as in "1..3" or "1.".
      if (!digits) return std::nullopt;
      arcs.push_back(static_cast<std::uint32_t>(value));
      value = 0;
      digits = false;
    } else if (text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      // Checked at each digit, which also keeps the 64-bit value from overflowing.
      if (value > 0xFFFFFFFFull) return std::nullopt;
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  // The first two numbers share one sub-identifier, 40 times the first plus the second: 1.3
  // becomes 43, or 2B.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return std::nullopt;
  if (static_cast<std::uint64_t>(arcs[0]) * 40 + arcs[1] > 0xFFFFFFFFull) return std::nullopt;
  BinaryData oid;
  AppendSubIdentifier(oid, arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) AppendSubIdentifier(oid, arcs[i]);
  return oid;
}

std::uint32_t LastSubIdentifier(std::span<const std::uint8_t> oid) {
  if (oid.empty()) return 0;
  // The last sub-identifier starts behind the last byte before the final one
  // that ends a sub-identifier (high bit clear).
  std::size_t start = oid.size() - 1;
  while (start > 0 && (oid[start - 1] & 0x80) != 0) --start;
  std::uint32_t value = 0;
  // For 2B 06 82 37 the start is at 82, and the value is 2 * 128 + 55 = 311.
  for (std::size_t i = start; i < oid.size(); ++i) value = value << 7 | (oid[i] & 0x7F);
  return value;
}

ObjectIds MakeObjectIds(std::uint32_t enterprise) {
  // Dereferenced unchecked, because each literal below is valid with any enterprise number; a new
  // entry must be too.
  auto make = [enterprise](std::string_view dotted) { return *EncodeObjectIdentifier(dotted, enterprise); };
  ObjectIds ids;
  ids.sys_descr = make("1.3.6.1.2.1.1.1");
  ids.ip_ad_ent_addr = make("1.3.6.1.2.1.4.20.1.1");
  ids.ip_ad_ent_addr_beyond_loopback = make("1.3.6.1.2.1.4.20.1.1.127.255.255.255");
  ids.hr_device_descr = make("1.3.6.1.2.1.25.3.2.1.3");
  ids.hr_printer_status = make("1.3.6.1.2.1.25.3.5.1.1");
  ids.server_name = make("E.1.1.3.1.1.1");
  ids.hardware_version = make("E.1.1.3.1.1.3");
  ids.firmware_version = make("E.1.1.3.1.1.4");
  ids.server_item_7 = make("E.1.1.3.1.1.7");
  ids.server_address = make("E.1.1.3.1.1.22");
  ids.netware_mode = make("E.1.1.3.1.4.3");
  ids.netware_name = make("E.1.1.3.1.4.4");
  ids.print_server_name = make("E.1.1.3.1.4.8");
  ids.print_server_port = make("E.1.1.3.1.4.9");
  ids.device_id_row = make("E.1.2.2.1.1.1.1");
  ids.status_row = make("E.1.2.2.1.1.1.4");
  return ids;
}

const ObjectIds& BuildObjectIds() {
  // Built at the first call and kept, so the returned reference stays valid for later callers.
  static const ObjectIds ids = MakeObjectIds(INKHOST_SNMP_ENTERPRISE);
  return ids;
}

}  // namespace ipxlink
