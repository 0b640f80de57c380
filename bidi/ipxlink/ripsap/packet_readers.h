// Readers of the RIP response, the SAP response and the IPX diagnostic
// response (numbers big-endian). Entries are read by offset only; a last
// entry cut short is not an entry.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ripsap/ripsap_entries.h"

namespace ipxlink {

constexpr std::size_t kRipEntrySize = 8;
constexpr std::size_t kSapEntrySize = 64;
constexpr std::size_t kDiagnosticEntrySize = 11;

// The routes from offset 2 on (times 0).
std::vector<RouteEntry> ReadRipResponse(std::span<const std::uint8_t> packet);
// The services from offset 2 on (times 0); nothing for 2 bytes or fewer.
std::vector<SapEntry> ReadSapResponse(std::span<const std::uint8_t> packet);
// The same, one entry at a time, without a list in between.
template <typename Visit>
void ForEachSapEntry(std::span<const std::uint8_t> packet, Visit visit);
SapEntry ReadSapEntry(const std::uint8_t* entry);
// The nodes of the network entries of type 0 listed after the first
// component byte 6, in order; nothing when the packet is too short for the
// component count or the network count.
std::vector<NodeBytes> ReadDiagnosticNodes(std::span<const std::uint8_t> packet);

template <typename Visit>
void ForEachSapEntry(std::span<const std::uint8_t> packet, Visit visit) {
  if (packet.size() <= 2) return;
  for (std::size_t offset = 2; offset + kSapEntrySize <= packet.size(); offset += kSapEntrySize)
    visit(ReadSapEntry(packet.data() + offset));
}

}  // namespace ipxlink
