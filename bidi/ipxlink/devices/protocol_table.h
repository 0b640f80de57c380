// A device's protocols: up to eight entries of protocol id and flags. Flag
// bit 0 (R) carries ZEV queries, bit 1 (W) ZEV data, bit 2 (S) answers
// device-ID and status queries, bit 15 (N) set by discovery.
#pragma once

#include <cstdint>
#include <string>

#include "devices/protocol_ids.h"

namespace ipxlink {

constexpr std::uint16_t kProtocolCarriesZevQueries = 0x0001;
constexpr std::uint16_t kProtocolCarriesZevData = 0x0002;
constexpr std::uint16_t kProtocolAnswersQueries = 0x0004;
constexpr std::uint16_t kProtocolFoundByDiscovery = 0x8000;

// The 8-byte entry the provider copies into its caller's array.
struct ProtocolEntry {
  std::uint32_t protocol_id;
  std::uint16_t flags;
  std::uint16_t reserved;
};
static_assert(sizeof(ProtocolEntry) == 8);

class ProtocolTable {
 public:
  static constexpr int kCapacity = 8;

  // Replaces the flags of the entry with that id, or appends one: 1. A ninth
  // distinct id is refused (0) and changes nothing.
  int Set(std::uint32_t protocol_id, std::uint16_t flags, std::uint16_t reserved = 0);
  // 0 when the id is absent.
  std::uint16_t GetFlags(std::uint32_t protocol_id) const;
  // The first of SNMP, ZEV, QNPC, RIRO whose flags answer queries; 0 when none.
  std::uint32_t FindQueryProtocol() const;
  // QNPC when its flags hold every bit of the mask, else RIRO under the same test, else 0.
  std::uint32_t FindCarrier(std::uint16_t mask) const;
  // Copies the used entries in order; their count.
  int CopyOut(ProtocolEntry* entries) const;
  void Clear() { count_ = 0; }
  // "[SNMP:RWSN][QNPC:RW-N]": each entry's name ("?" for an unknown id) and
  // its R, W, S and N flags, '-' for a clear one.
  std::string Text() const;
  int count() const { return count_; }
  const ProtocolEntry& entry(int index) const { return entries_[index]; }

 private:
  ProtocolEntry entries_[kCapacity] = {};
  int count_ = 0;
};

}  // namespace ipxlink
