/*
 * Turns raw RIP, SAP and diagnostic responses into entry records. Each reader checks an entry's
 * whole size against the packet before touching its bytes, so a short packet yields fewer entries
 * and no error.
 */
#include "ripsap/packet_readers.h"

#include <algorithm>
#include <cstring>

namespace ipxlink {
namespace {

std::uint16_t BigEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

std::vector<RouteEntry> ReadRipResponse(std::span<const std::uint8_t> packet) {
  std::vector<RouteEntry> routes;
  // The first two bytes are skipped. A packet of 20 bytes gives the entries at 2 and 10; the two
  // bytes left at 18 are dropped.
  for (std::size_t offset = 2; offset + kRipEntrySize <= packet.size(); offset += kRipEntrySize) {
    RouteEntry route;
    std::memcpy(route.network.data(), packet.data() + offset, 4);
    route.hops = BigEndian16(packet.data() + offset + 4);
    route.ticks = BigEndian16(packet.data() + offset + 6);
    routes.push_back(route);
  }
  return routes;
}

// Reads 64 bytes without a check of its own, so the caller must have made sure they are there, as
// ForEachSapEntry does.
SapEntry ReadSapEntry(const std::uint8_t* entry) {
  SapEntry service;
  service.server_type = BigEndian16(entry);
  const auto* name = entry + 2;
  const std::size_t name_length = std::find(name, name + 48, 0) - name;
  // Taken up to the first NUL; a name of all 48 bytes keeps its last byte for the terminator.
  std::memcpy(service.server_name, name, std::min<std::size_t>(name_length, sizeof service.server_name - 1));
  std::memcpy(service.network, entry + 50, 4);
  std::memcpy(service.node, entry + 54, 6);
  std::memcpy(service.socket, entry + 60, 2);
  service.hops = BigEndian16(entry + 62);
  return service;
}

std::vector<SapEntry> ReadSapResponse(std::span<const std::uint8_t> packet) {
  std::vector<SapEntry> services;
  ForEachSapEntry(packet, [&](const SapEntry& service) { services.push_back(service); });
  return services;
}

std::vector<NodeBytes> ReadDiagnosticNodes(std::span<const std::uint8_t> packet) {
  std::vector<NodeBytes> nodes;
  if (packet.size() <= 4) return nodes;
  const std::size_t components = packet[4];
  bool has_networks = false;
  for (std::size_t i = 0; i < components && 5 + i < packet.size(); ++i) {
    if (packet[5 + i] == 6) {
      has_networks = true;
      break;
    }
  }
  if (!has_networks || 5 + components >= packet.size()) return nodes;
  // The network count follows directly after the component bytes, and its entries start one byte
  // later: with 2 components the count is at 7 and the entries are at 8, 19 and so on.
  const std::size_t networks = packet[5 + components];
  for (std::size_t i = 0; i < networks; ++i) {
    const std::size_t offset = 6 + components + i * kDiagnosticEntrySize;
    if (offset + kDiagnosticEntrySize > packet.size()) break;
    if (packet[offset] != 0) continue;
    NodeBytes node;
    // The node follows the type byte and four further bytes of the entry.
    std::memcpy(node.data(), packet.data() + offset + 5, 6);
    nodes.push_back(node);
  }
  return nodes;
}

}  // namespace ipxlink
