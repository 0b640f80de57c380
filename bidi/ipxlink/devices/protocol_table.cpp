/*
 * Keeps a device's protocols in a small array, in the order they were first set, and picks from it
 * the protocol for a task. The two Find methods try ids in a fixed order of preference, not in
 * table order. They read flags through GetFlags, so an absent protocol fails a test for a set bit
 * just like one without flags.
 */
#include "devices/protocol_table.h"

namespace ipxlink {

int ProtocolTable::Set(std::uint32_t protocol_id, std::uint16_t flags, std::uint16_t reserved) {
  for (int i = 0; i < count_; ++i) {
    if (entries_[i].protocol_id == protocol_id) {
      entries_[i].flags = flags;
      entries_[i].reserved = reserved;
      return 1;
    }
  }
  // The search comes first, so a full table still takes new flags for an id it already holds.
  if (count_ == kCapacity) return 0;
  entries_[count_++] = {protocol_id, flags, reserved};
  return 1;
}

std::uint16_t ProtocolTable::GetFlags(std::uint32_t protocol_id) const {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].protocol_id == protocol_id) return entries_[i].flags;
  return 0;
}

std::uint32_t ProtocolTable::FindQueryProtocol() const {
  for (std::uint32_t id : {static_cast<std::uint32_t>(PROTOCOL_SNMP), static_cast<std::uint32_t>(PROTOCOL_ZEV),
                           static_cast<std::uint32_t>(PROTOCOL_QNPC), static_cast<std::uint32_t>(PROTOCOL_RIRO)})
    if (GetFlags(id) & kProtocolAnswersQueries) return id;
  return 0;
}

std::uint32_t ProtocolTable::FindCarrier(std::uint16_t mask) const {
  // With a mask of 3, QNPC flags of 1 leave 1 and fail, while RIRO flags of 7 leave 3 and pass.
  for (std::uint32_t id : {static_cast<std::uint32_t>(PROTOCOL_QNPC), static_cast<std::uint32_t>(PROTOCOL_RIRO)})
    if ((GetFlags(id) & mask) == mask) return id;
  return 0;
}

// The caller's array needs room for count_ entries; kCapacity of them is enough for any table.
int ProtocolTable::CopyOut(ProtocolEntry* entries) const {
  for (int i = 0; i < count_; ++i) entries[i] = entries_[i];
  return count_;
}

std::string ProtocolTable::Text() const {
  std::string text;
  for (int i = 0; i < count_; ++i) {
    const ProtocolEntry& e = entries_[i];
    switch (static_cast<std::int32_t>(e.protocol_id)) {
      case PROTOCOL_SNMP: text += "[SNMP:"; break;
      case PROTOCOL_RIRO: text += "[RIRO:"; break;
      case PROTOCOL_ZEV: text += "[ZEV:"; break;
      case PROTOCOL_QNPC: text += "[QNPC:"; break;
      default: text += "[?:"; break;
    }
    text += e.flags & 0x0001 ? 'R' : '-';
    text += e.flags & 0x0002 ? 'W' : '-';
    text += e.flags & 0x0004 ? 'S' : '-';
    text += e.flags & 0x8000 ? 'N' : '-';
    text += ']';
  }
  return text;
}

}  // namespace ipxlink
