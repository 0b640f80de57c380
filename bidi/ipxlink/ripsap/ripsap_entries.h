// What the RIP and SAP client knows of the internetwork: nodes that answer
// for the local network, routes to networks, and advertised services.
#pragma once

#include <array>
#include <cstdint>

namespace ipxlink {

constexpr std::uint16_t kSapSocket = 0x0452;
constexpr std::uint16_t kRipSocket = 0x0453;
constexpr std::uint16_t kDiagnosticSocket = 0x0456;
constexpr std::uint16_t kFileServerType = 0x0004;

using NodeBytes = std::array<std::uint8_t, 6>;
using NetworkBytes = std::array<std::uint8_t, 4>;

enum NeighbourKind : std::uint32_t {
  kAnsweredRip = 1,
  kAnsweredNearestQuery = 2,
  kListedByFileServer = 3,
};

struct NeighbourEntry {
  NodeBytes node{};
  std::uint32_t kind = 0;
  std::uint32_t time = 0;
};

struct RouteEntry {
  NetworkBytes network{};
  std::uint16_t hops = 0;
  std::uint16_t ticks = 0;
  std::uint32_t time = 0;
};

// 68 bytes: the unit in which the discovery receives the cache. The socket is
// in network order; the other numbers in host order.
struct SapEntry {
  std::uint16_t server_type = 0;
  char server_name[48] = {};
  std::uint8_t network[4] = {};
  std::uint8_t node[6] = {};
  std::uint8_t socket[2] = {};
  std::uint16_t hops = 0;
  std::uint32_t time = 0;
};
static_assert(sizeof(SapEntry) == 68);

}  // namespace ipxlink
