// The RIP and SAP client's receive handlers on arbitrary packets from each
// source socket (0452, 0453, 0456 and another), as the receive path runs
// them for either socket; the lists stay consistent and the SAP cache holds
// each address once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>

#include "ripsap/rip_sap_manager.h"

namespace {

constexpr std::uint16_t kSockets[] = {0x0452, 0x0453, 0x0456, 0x4000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipxlink::RipSapManager manager;
  // Packets one after another: a selector byte (socket and receiving socket),
  // a length byte, then that many bytes; the sender's node is fixed so that
  // the later packets meet the neighbour the first ones made.
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t selector = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const ipxlink::BinaryData packet(data + at + 2, static_cast<int>(length));
    at += 2 + length;
    SOCKADDR_IPX from{};
    from.sa_family = AF_IPX;
    std::memset(from.sa_nodenum, 0x11, 6);
    const std::uint16_t socket = kSockets[selector & 3];
    const std::uint8_t number[2] = {static_cast<std::uint8_t>(socket >> 8), static_cast<std::uint8_t>(socket)};
    std::memcpy(&from.sa_socket, number, 2);
    if (selector & 4) {
      manager.OnRipResponse(packet, from);
      manager.OnSapResponse(packet, from);
    } else {
      manager.OnNeighbourPacket(packet, from);
      manager.OnRipResponse(packet, from);
    }
  }
  std::list<ipxlink::SapEntry> saps;
  manager.GetSapEntries(saps, 0xFFFF);
  for (auto it = saps.begin(); it != saps.end(); ++it) {
    if (std::memchr(it->server_name, 0, sizeof it->server_name) == nullptr) __builtin_trap();
    // An address (network, node and socket) is in the cache once.
    for (auto later = std::next(it); later != saps.end(); ++later)
      if (std::memcmp(it->network, later->network, 12) == 0) __builtin_trap();
  }
  std::list<ipxlink::RouteEntry> routes;
  manager.GetNetworksWithin(routes, 0xFFFF);
  for (auto it = routes.begin(); it != routes.end() && std::next(it) != routes.end(); ++it)
    if (it->hops > std::next(it)->hops) __builtin_trap();
  if (manager.Neighbours().size() > 1) __builtin_trap();  // one sender node only
  return 0;
}
